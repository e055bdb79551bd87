// Drives the room over the fake socket component with a script of
// operations read from the fuzzer's bytes, several clients at once, and
// checks after every step that the room did exactly what the wire format
// asks and that its tables agree with the connections.
//
// Script: one length byte and the host's nickname, then operations, each one
// byte (low three bits the operation, the rest the client it acts on)
// followed by its arguments. Operation 0 connects a client (8: one gone
// before it is accepted, 16: the host kicks the name the client holds, 24:
// the join timeout passes, 32: the client joins with the extension, asking
// to resume or not, with a password or an invite or neither, which this
// room without a password ignores). Clients that speak the extension get
// numbered events: the numbers must go up by one with no gap on every
// connection, name the same events everywhere, and the history must be the
// room's latest events; with the extension's messages taken out, what they were
// sent must be what a plain client is sent, and plain clients must never see
// any of them.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/client_model.h"
#include "fuzz/names_model.h"
#include "fuzz/script.h"
#include "host/room/room.h"
#include "protocol/display_text.h"
#include "protocol/extension.h"
#include "protocol/limits.h"
#include "protocol/name_rules.h"
#include "protocol/wire_format.h"
#include "tests/support/fake_socket_component.h"
#include "tests/support/recording_room_view.h"

namespace oxli::fuzz {
namespace {

using host::RoomEvent;
using host::SlotIndex;
using host::SocketState;

constexpr int kMaxSteps = 64;
constexpr std::size_t kMaxRun = 70000;
// The room's clock for events, which it stamps every event with.
constexpr std::uint64_t kUnixMs = 1766354400000;

void Require(bool holds, const std::string& what) {
  if (holds) return;
  std::fprintf(stderr, "room fault: %s\n", what.c_str());
  std::abort();
}

struct Peer {
  ClientModel model;
  bool reading = true;
  // What it was sent since it stopped reading, which counts toward the
  // output bound.
  std::size_t unread = 0;
  bool joined = false;

  // The extension: whether the room may answer it in this step, whether it
  // did, and the newest number the client holds.
  bool may_be_answered = false;
  bool numbered = false;
  std::uint64_t last_seq = 0;
  // Why the room should say it closed the connection, and what it said.
  std::optional<protocol::ByeCode> expected_bye;
  std::optional<protocol::ByeCode> bye;
  // The resume point the harness asked with, when it built the join.
  std::optional<protocol::ResumePoint> resume;
  bool harness_join = false;
};

// What one client must have been sent in a step: these messages, then
// (unless it left by itself) the leaves the step caused.
struct Stream {
  std::vector<std::string> messages;
  bool gets_leaves = true;
};

std::string Message(std::string_view kind, std::string_view field) {
  return std::string(kind) + protocol::kFieldSeparator + std::string(field);
}

class Harness {
 public:
  explicit Harness(std::string host_name)
      : host_(std::move(host_name)),
        room_(sockets_, view_, kLimits, [this] { return now_; }),
        names_(host_),
        host_key_(protocol::NameKey(host_)) {
    sockets_.SetEvents(room_);
    room_.SetUnixClock([] { return kUnixMs; });
    Require(!room_.Start(4800, host_), "the room did not start");
    view_.user_list() = {host_};
  }

  bool empty() const { return peers_.empty(); }

  // A newcomer gets the lowest free slot; one gone before it was accepted
  // leaves no trace and its slot stays free.
  void Connect(bool gone_before_accepted) {
    view_.Clear();
    if (gone_before_accepted) {
      sockets_.FailNextAccept();
      Require(sockets_.Connect() == 0 && view_.events().empty(),
              "a connection that failed to be accepted was taken in");
      Settle({}, {}, {});
      return;
    }
    const std::string ip = "192.0.2." + std::to_string(++connects_ % 250);
    const SlotIndex slot = sockets_.Connect(ip);
    SlotIndex lowest_free = 1;
    while (peers_.contains(lowest_free)) ++lowest_free;
    Require(slot == lowest_free, "a newcomer did not get the lowest free slot");
    peers_[slot] = Peer();
    Require(view_.events() ==
                std::vector<RoomEvent>{{RoomEvent::Kind::kConnected, {}, ip}},
            "a connection was not announced once");
    Settle({}, {}, {});
  }

  // The client joins asking for the extension, with a resume point some
  // events back (of this epoch or another) when asked to, and a password
  // or an invite, which a room without a password ignores.
  void JoinWithExtension(std::size_t which, const std::string& name,
                         std::uint8_t resume, std::uint8_t access,
                         const std::string& secret) {
    const SlotIndex slot = Pick(which);
    std::optional<protocol::ResumePoint> point;
    if (resume != 0) {
      const std::uint64_t epoch = room_.protocol().history().epoch();
      const std::uint64_t back = resume >> 1;
      point = protocol::ResumePoint{
          (resume & 1) != 0 ? epoch : epoch + 1,
          log_.size() >= back ? log_.size() - back : log_.size() + back};
    }
    Peer& peer = peers_[slot];
    if (!peer.joined) {
      peer.harness_join = true;
      peer.resume = point;
    }
    std::string join = protocol::BuildJoinRequest(name, point);
    join.pop_back();
    if ((access & 1) != 0) {
      join += protocol::kFieldSeparator + std::string(protocol::kPasswordKey) +
              "=" + secret;
    }
    if ((access & 2) != 0) {
      join += protocol::kFieldSeparator + std::string(protocol::kInviteKey) +
              "=" + secret;
    }
    Send(which, join + protocol::kMessageEnd);
  }

  void Send(std::size_t which, const std::string& bytes) {
    const SlotIndex slot = Pick(which);
    Peer& peer = peers_[slot];
    const std::map<SlotIndex, std::string> table = Nicknames();
    view_.Clear();
    const ClientModel::Outcome outcome = peer.model.Feed(
        bytes,
        [this, slot](std::string_view name) { return Judge(slot, name); });
    peer.may_be_answered = outcome.asks_extension;
    sockets_.Receive(slot, bytes);
    const std::vector<RoomEvent> events = RoomEvents();

    // The sender gets what it causes, with its user list right after each
    // join of its own, listing the table as it stands then.
    std::vector<std::string> broadcast;
    Stream own{{}, !outcome.overflow};
    std::vector<std::size_t> item_of;
    for (std::size_t i = 0; i < outcome.handled.size(); ++i) {
      const Expected& item = outcome.handled[i];
      broadcast.push_back(item.relayed);
      own.messages.push_back(item.relayed);
      item_of.push_back(i);
      if (item.event.kind == RoomEvent::Kind::kJoined) {
        std::map<SlotIndex, std::string> now = table;
        now[slot] = item.nickname_after;
        own.messages.push_back(UserList(now));
        item_of.push_back(i);
      }
    }
    // A sender that stopped reading may be dropped for its output on the
    // way; the room acts on nothing it sent after that.
    const std::size_t received = Received(slot, own.messages).first;
    const std::size_t handled = received < own.messages.size()
                                    ? item_of[received] + 1
                                    : outcome.handled.size();
    const bool refused = outcome.refusal && handled == outcome.handled.size() &&
                         received == own.messages.size();
    if (refused) {
      own.gets_leaves = false;
      peer.expected_bye = outcome.refusal;
    }
    if (outcome.overflow)
      peer.expected_bye = protocol::ByeCode::kMessageTooLong;
    for (std::size_t i = 0; i < handled; ++i) {
      Require(i < events.size() && events[i] == outcome.handled[i].event,
              "the room did not act on exactly the messages the bytes hold");
      if (events[i].kind == RoomEvent::Kind::kJoined) {
        names_.Release(slot);
        names_.Hold(slot, events[i].nickname);
        peer.joined = true;
      }
    }
    peer.model.Commit(outcome, handled);
    broadcast.resize(handled);
    Require(sockets_.State(slot) == SocketState::kConnected ||
                outcome.overflow || received < own.messages.size() ||
                !peer.reading || refused,
            "a client that behaved was dropped");
    Require(!refused || sockets_.State(slot) == SocketState::kClosed,
            "a refused name was let in");
    Settle(std::move(broadcast), {{slot, std::move(own)}},
           std::vector<RoomEvent>(events.begin() + static_cast<long>(handled),
                                  events.end()));
    Require(!outcome.overflow || !peers_.contains(slot),
            "a message past the bound was let through");
  }

  void PeerClose(std::size_t which) {
    const SlotIndex slot = Pick(which);
    const std::string nickname = peers_[slot].model.nickname();
    view_.Clear();
    sockets_.PeerClose(slot);
    const std::vector<RoomEvent> events = RoomEvents();
    Require(
        !events.empty() &&
            events.front() == RoomEvent{RoomEvent::Kind::kLeft, nickname, {}},
        "a peer's close was not handled as its leave");
    Settle({}, {{slot, Stream{{}, false}}}, events);
  }

  // Every joined connection holding the name apart from case leaves, once,
  // as if it had closed.
  void Kick(std::size_t which) {
    const std::string name = peers_[Pick(which)].model.nickname();
    std::map<SlotIndex, Stream> going;
    for (auto& [slot, peer] : peers_) {
      if (peer.joined &&
          protocol::EqualIgnoringCase(peer.model.nickname(), name)) {
        going[slot] = Stream{{}, false};
        peer.expected_bye = protocol::ByeCode::kKicked;
      }
    }
    view_.Clear();
    room_.commands().Kick(name);
    sockets_.FinishHandler();
    std::vector<RoomEvent> events = RoomEvents();
    Require(!events.empty() && events.front().kind == RoomEvent::Kind::kNotice,
            "a kick was not written to the transcript");
    events.erase(events.begin());
    for (const auto& [slot, stream] : going) {
      Require(sockets_.State(slot) == SocketState::kClosed,
              "a kicked connection is still open");
    }
    Settle({}, going, events);
  }

  // Connections that have not joined by their deadline leave; the others
  // stay.
  void JoinTimeoutPasses() {
    std::map<SlotIndex, Stream> going;
    for (const auto& [slot, peer] : peers_) {
      if (!peer.joined) going[slot] = Stream{{}, false};
    }
    view_.Clear();
    now_ += std::chrono::seconds(kLimits.join_timeout_seconds);
    room_.Sweep();
    sockets_.FinishHandler();
    for (const auto& [slot, peer] : peers_) {
      Require((sockets_.State(slot) == SocketState::kConnected) ==
                  !going.contains(slot),
              "the join timeout closed the wrong connections");
    }
    Settle({}, going, RoomEvents());
  }

  void StopReading(std::size_t which) {
    const SlotIndex slot = Pick(which);
    peers_[slot].reading = false;
    sockets_.StopReading(slot);
  }

  void HostLine(const std::string& typed) {
    const std::string text = protocol::RemoveFramingBytes(typed);
    if (protocol::TrimSpaces(text).empty()) return;
    view_.Clear();
    room_.SendHostLine(text);
    sockets_.FinishHandler();
    const std::vector<RoomEvent> events = RoomEvents();
    Require(!events.empty() &&
                events.front() ==
                    RoomEvent{RoomEvent::Kind::kMessage, host_, text, true},
            "the host's line was not shown once");
    Settle(
        {Message(protocol::kMessage, host_) + protocol::kFieldSeparator + text},
        {}, std::vector<RoomEvent>(events.begin() + 1, events.end()));
  }

 private:
  SlotIndex Pick(std::size_t which) const {
    auto it = peers_.begin();
    std::advance(it, static_cast<long>(which % peers_.size()));
    return it->first;
  }

  // The room's rule for names, from the rules' own functions: the harness
  // checks the bookkeeping around them.
  std::optional<protocol::ByeCode> Judge(SlotIndex self,
                                         std::string_view name) const {
    if (name.empty()) return std::nullopt;
    if (protocol::IsInvalidName(name)) return protocol::ByeCode::kNameInvalid;
    const std::string key = protocol::NameKey(name);
    if (key == host_key_) return protocol::ByeCode::kNameReserved;
    for (const auto& [slot, peer] : peers_) {
      if (slot != self && peer.joined && !peer.model.nickname().empty() &&
          protocol::NameKey(peer.model.nickname()) == key) {
        return protocol::ByeCode::kNameTaken;
      }
    }
    return std::nullopt;
  }

  // The room's events but the user list's, and the notes of refused names
  // (at most one a minute per address, which the harness does not follow).
  std::vector<RoomEvent> RoomEvents() const {
    std::vector<RoomEvent> events;
    for (const RoomEvent& event : view_.events()) {
      if (event.kind == RoomEvent::Kind::kUserListAdd ||
          event.kind == RoomEvent::Kind::kUserListRemove ||
          (event.kind == RoomEvent::Kind::kNotice &&
           event.text.starts_with("Refused ") && event.text.ends_with(").") &&
           event.text.find(" (name-") != std::string::npos)) {
        continue;
      }
      events.push_back(event);
    }
    return events;
  }

  static bool IsExtensionKind(std::string_view piece) {
    const std::string_view kind = piece.substr(0, 3);
    return kind == protocol::kOffer || kind == protocol::kSequence ||
           kind == protocol::kHistory || kind == protocol::kHistoryEnd ||
           kind == protocol::kBye;
  }

  static bool IsEvent(std::string_view piece) {
    const std::string_view kind = piece.substr(0, 3);
    return kind == protocol::kEnter || kind == protocol::kLeave ||
           kind == protocol::kMessage;
  }

  // What the slot was sent in this step with the extension's messages taken
  // out, each checked on the way: the answer, the history and the numbers.
  // Numbered events are checked against the room's log once the step's
  // events are in it.
  const std::string& Plain(SlotIndex slot) {
    const auto cached = plain_.find(slot);
    if (cached != plain_.end()) return cached->second;
    std::string& out = plain_[slot];
    Peer& peer = peers_[slot];
    std::string_view raw = sockets_.SentTo(slot);
    bool in_greeting = false;
    std::optional<protocol::HistoryStart> history;
    std::vector<std::uint64_t> history_seqs;
    std::optional<std::uint64_t> awaiting;  // the number of the next event
    bool awaiting_history = false;
    while (!raw.empty()) {
      const std::size_t end = raw.find(protocol::kMessageEnd);
      Require(end != std::string_view::npos, "a message was sent in part");
      const std::string_view piece = raw.substr(0, end);
      raw.remove_prefix(end + 1);
      if (awaiting) {
        Require(IsEvent(piece), "a SEQ was not followed by its event");
        numbered_.emplace_back(*awaiting, std::string(piece));
        if (!awaiting_history) {
          out.append(piece).push_back(protocol::kMessageEnd);
        }
        awaiting.reset();
        continue;
      }
      if (!peer.numbered) {
        const bool extension = IsExtensionKind(piece);
        Require(
            !extension || (peer.may_be_answered && protocol::ParseOffer(piece)),
            "a client that did not ask was sent the extension's " +
                std::string(piece.substr(0, 3)));
        if (extension) {
          const protocol::Offer offer = *protocol::ParseOffer(piece);
          Require(offer.version == 1 &&
                      offer.epoch == room_.protocol().history().epoch() &&
                      offer.features == "seq time history bye",
                  "the answer does not name the room's epoch and features");
          peer.numbered = true;
          in_greeting = true;
          continue;
        }
        out.append(piece).push_back(protocol::kMessageEnd);
        continue;
      }
      if (const auto bye = protocol::ParseBye(piece)) {
        Require(raw.empty() && bye->code && !bye->text.empty() &&
                    sockets_.State(slot) == SocketState::kClosed,
                "a BYE did not come last before a close");
        peer.bye = bye->code;
        in_greeting = false;
        continue;
      }
      if (const auto start = protocol::ParseHistoryStart(piece)) {
        Require(in_greeting && !history, "a HIS outside the answer");
        history = start;
        awaiting_history = true;
        continue;
      }
      if (protocol::IsHistoryEnd(piece)) {
        Require(history && awaiting_history, "a NOW without its HIS");
        Require(history->count == history_seqs.size() &&
                    (!history->lost || history_seqs.empty()),
                "HIS did not count the history");
        awaiting_history = false;
        in_greeting = false;
        continue;
      }
      if (const auto seq = protocol::ParseSequence(piece)) {
        Require(seq->ms == kUnixMs, "an event has another time");
        if (awaiting_history) {
          Require(history_seqs.empty() || seq->seq == history_seqs.back() + 1,
                  "the history has a gap");
          history_seqs.push_back(seq->seq);
        } else {
          Require(!in_greeting, "an event inside the answer");
          if (history) {
            // The first live event comes right after the history: the
            // history is the newest events, or what the resume asked for.
            const std::uint64_t newest = seq->seq - 1;
            Require(history_seqs.empty() || history_seqs.back() == newest,
                    "the history does not end at the newest event");
            CheckHistoryCount(peer, *history, newest);
            history.reset();
          } else {
            Require(peer.last_seq == 0 || seq->seq == peer.last_seq + 1,
                    "a client's numbers skipped or repeated");
          }
          peer.last_seq = seq->seq;
        }
        awaiting = seq->seq;
        continue;
      }
      Require(!IsExtensionKind(piece) && !IsEvent(piece),
              "an extension client was sent an event without its number");
      out.append(piece).push_back(protocol::kMessageEnd);
    }
    Require(!awaiting, "a SEQ came without its event");
    Require(!in_greeting || sockets_.State(slot) != SocketState::kConnected,
            "an answer was left unfinished");
    return out;
  }

  // Bytes of events first to last, as the room counts them for the bound on
  // one client's history.
  std::size_t HistoryBytes(std::uint64_t first, std::uint64_t last) const {
    std::size_t size = 0;
    for (std::uint64_t seq = first; seq <= last; ++seq) {
      size += log_[seq - 1].size();
    }
    return size;
  }

  void CheckHistoryCount(const Peer& peer,
                         const protocol::HistoryStart& history,
                         std::uint64_t newest) const {
    const std::uint64_t kept = std::min<std::uint64_t>(
        newest, static_cast<std::uint64_t>(limits::kDefaultHistoryEvents));
    if (!peer.harness_join || !peer.resume) {
      Require(!history.lost && history.count <= kept,
              "a join without resume was not sent the newest events");
      // Only the bound on bytes may cut the history short.
      Require(history.count == kept ||
                  HistoryBytes(newest - history.count, newest) >
                      limits::kMaxReplayBytes / 2,
              "the history was cut short with room to spare");
      return;
    }
    const protocol::ResumePoint point = *peer.resume;
    const bool fillable = point.epoch == room_.protocol().history().epoch() &&
                          point.seq <= newest && newest - point.seq <= kept;
    if (!fillable) {
      Require(history.lost, "a gap that cannot be filled was not said lost");
      return;
    }
    // Lost although held only when its bytes would pass the bound.
    Require(history.lost ? HistoryBytes(point.seq + 1, newest) >
                               limits::kMaxReplayBytes / 2
                         : history.count == newest - point.seq,
            "a resume was not sent exactly what it missed");
  }

  std::map<SlotIndex, std::string> Nicknames() const {
    std::map<SlotIndex, std::string> table;
    for (const auto& [slot, peer] : peers_) table[slot] = peer.model.nickname();
    return table;
  }

  std::string UserList(const std::map<SlotIndex, std::string>& table) const {
    std::string list = host_;
    for (const auto& [slot, nickname] : table) {
      if (!nickname.empty())
        list += std::string(protocol::kLineBreak) + nickname;
    }
    return Message(protocol::kUserList, list);
  }

  // How many of the expected messages the slot has been sent in this step,
  // in order, before anything else; and whether that was all it was sent
  // (whole messages only).
  std::pair<std::size_t, bool> Received(
      SlotIndex slot, const std::vector<std::string>& expected) {
    std::string_view fresh = Plain(slot);
    std::size_t count = 0;
    while (!fresh.empty() && count < expected.size()) {
      const std::size_t end = fresh.find(protocol::kMessageEnd);
      if (end == std::string_view::npos ||
          fresh.substr(0, end) != expected[count]) {
        break;
      }
      fresh.remove_prefix(end + 1);
      ++count;
    }
    return {count, fresh.empty()};
  }

  // Ends a step: the leaves it caused (the given events: leaves of clients
  // that are gone now, once each, in the order their "LEA" went out), what
  // every client was sent (all it should, unless its output overflowed, and
  // then nothing from the message that did not fit), and the room's tables.
  void Settle(std::vector<std::string> broadcast,
              const std::map<SlotIndex, Stream>& streams,
              const std::vector<RoomEvent>& leaves) {
    std::vector<std::string> leave_messages;
    std::multiset<std::string> left, gone_names;
    for (const RoomEvent& event : leaves) {
      Require(event.kind == RoomEvent::Kind::kLeft,
              "the room raised an event it had no reason to");
      left.insert(event.nickname);
      leave_messages.push_back(Message(protocol::kLeave, event.nickname));
    }
    // Every event is numbered in the order it went out: the step's
    // broadcasts, then its leaves.
    log_.insert(log_.end(), broadcast.begin(), broadcast.end());
    log_.insert(log_.end(), leave_messages.begin(), leave_messages.end());
    Require(room_.protocol().history().last_seq() == log_.size(),
            "the room numbered another count of events");
    for (SlotIndex slot = 1; slot <= room_.chat().ClientsUpperBound(); ++slot) {
      Require(peers_.contains(slot) || sockets_.SentTo(slot).empty(),
              "closed slot " + std::to_string(slot) + " was sent bytes");
    }
    std::vector<SlotIndex> gone;
    for (auto& [slot, peer] : peers_) {
      const auto own = streams.find(slot);
      Stream stream = own != streams.end() ? own->second : Stream{broadcast};
      if (stream.gets_leaves) {
        stream.messages.insert(stream.messages.end(), leave_messages.begin(),
                               leave_messages.end());
      }
      const auto [received, nothing_else] = Received(slot, stream.messages);
      Require(nothing_else,
              "slot " + std::to_string(slot) +
                  " was sent something out of order, twice, in part or not "
                  "relayed");
      if (!peer.reading) peer.unread += sockets_.SentTo(slot).size();
      const bool connected = sockets_.State(slot) == SocketState::kConnected;
      if (received < stream.messages.size()) {
        Require(!connected && !peer.reading &&
                    peer.unread + stream.messages[received].size() + 1 >
                        limits::kMaxQueuedOutput,
                "slot " + std::to_string(slot) + " missed a message");
      }
      if (!connected) {
        gone.push_back(slot);
        gone_names.insert(peer.model.nickname());
        // A reason goes out unless the client's output was past its bound.
        Require(!peer.numbered || peer.bye == peer.expected_bye ||
                    (!peer.bye && !peer.reading),
                "slot " + std::to_string(slot) +
                    " was closed without its reason, or with another");
      }
      peer.may_be_answered = false;
    }
    for (const auto& [seq, event] : numbered_) {
      Require(seq >= 1 && seq <= log_.size() && log_[seq - 1] == event,
              "a number names another event than the room's " +
                  std::to_string(seq));
    }
    numbered_.clear();
    plain_.clear();
    Require(left == gone_names, "leaves do not match the clients that went");
    for (const SlotIndex slot : gone) {
      peers_.erase(slot);
      names_.Release(slot);
    }
    CheckTables();
    // Each step is checked on its own, so what was sent need not be kept.
    sockets_.ClearSent();
  }

  void CheckTables() {
    const std::vector<host::ClientInfo>& clients = room_.chat().Clients();
    for (SlotIndex slot = 1; slot < static_cast<SlotIndex>(clients.size());
         ++slot) {
      const host::ClientInfo& record = clients[slot];
      const SocketState state = sockets_.State(slot);
      Require(state != SocketState::kClosing,
              "a failed connection was not handled by the end of the step");
      if (state == SocketState::kClosed) {
        Require(room_.protocol().NicknameOf(slot).empty() &&
                    record.RemoteIP().empty() &&
                    record.Buffer.unfinished_size() == 0 && !record.joined() &&
                    !record.listed.held(),
                "a record is left for closed slot " + std::to_string(slot));
      }
    }
    for (const auto& [slot, peer] : peers_) {
      Require(slot < static_cast<SlotIndex>(clients.size()) &&
                  clients[slot].RemoteIP() == sockets_.RemoteHostIP(slot) &&
                  room_.protocol().NicknameOf(slot) == peer.model.nickname() &&
                  clients[slot].Buffer.unfinished_size() ==
                      peer.model.pending_size(),
              "slot " + std::to_string(slot) + " has no matching record");
    }
    std::vector<std::string> shown = view_.user_list();
    std::sort(shown.begin(), shown.end());
    Require(shown == names_.Shown(), "the user list is not the names present");
  }

  // The events every numbered client got in this step, by number.
  std::vector<std::pair<std::uint64_t, std::string>> numbered_;
  // What each slot was sent in this step without the extension's messages.
  std::map<SlotIndex, std::string> plain_;
  // Every event so far, by number (event n at n - 1), without its end byte.
  std::vector<std::string> log_;

  // Flood pacing is off: the model expects every message acted on at once.
  // The budgets pace what the room acts on over time, which the model does
  // not follow; the join timeout it does.
  static constexpr host::RoomLimits kLimits{.join_timeout_seconds = 60,
                                            .max_per_address = 0,
                                            .flood_lines = 0,
                                            .flood_bytes = 0,
                                            .room_bytes = 0};

  const std::string host_;
  host::Room::Clock::time_point now_{};
  testing::FakeSocketComponent sockets_;
  testing::RecordingRoomView view_;
  host::Room room_;
  NamesModel names_;
  const std::string host_key_;
  std::map<SlotIndex, Peer> peers_;
  int connects_ = 0;
};

std::string HostName(Script& script) {
  const std::string name(protocol::TrimSpaces(
      protocol::RemoveFramingBytes(script.Text().substr(0, 16))));
  return name.empty() ? "host" : name;
}

}  // namespace
}  // namespace oxli::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes,
                                      std::size_t size) {
  using oxli::fuzz::Harness;
  oxli::fuzz::Script script(bytes, size);
  Harness room(oxli::fuzz::HostName(script));
  for (int step = 0; step < oxli::fuzz::kMaxSteps && !script.done(); ++step) {
    const std::uint8_t operation = script.Byte();
    const std::size_t which = operation >> 3;
    if (!room.empty() && operation == 16) {
      room.Kick(script.Byte());
      continue;
    }
    if (!room.empty() && operation == 24) {
      room.JoinTimeoutPasses();
      continue;
    }
    if (!room.empty() && operation == 32) {
      const std::size_t client = script.Byte();
      const std::string name = script.Text();
      const std::uint8_t resume = script.Byte();
      const std::uint8_t access = script.Byte();
      // A secret holds no framing byte, or it would make fields of its own
      // that the harness did not ask with.
      room.JoinWithExtension(
          client, name, resume, access,
          (access & 3) != 0 ? oxli::protocol::RemoveFramingBytes(script.Text())
                            : std::string());
      continue;
    }
    if (room.empty() || (operation & 7) == 0) {
      room.Connect(operation == 8);
      continue;
    }
    switch (operation & 7) {
      case 1:
        room.Send(which, script.Text());
        break;
      case 2: {
        // Long runs of one byte reach the bound on unfinished messages.
        const char byte = static_cast<char>(script.Byte());
        std::string run(std::min(script.Number(3), oxli::fuzz::kMaxRun), byte);
        if (script.Byte() & 1) run.push_back(oxli::protocol::kMessageEnd);
        room.Send(which, run);
        break;
      }
      case 3:
        room.PeerClose(which);
        break;
      case 4:
        room.StopReading(which);
        break;
      case 5:
        room.HostLine(script.Text());
        break;
      case 6: {
        // Long chat lines in one arrival fill the output of a client that
        // stopped reading, the sender's own included.
        const std::size_t lines = script.Byte() % 32 + 1;
        const std::string line =
            "MSG\x02x\x02" +
            std::string(std::min<std::size_t>(script.Number(2), 65000), 'f') +
            "\x04";
        std::string chunk;
        for (std::size_t i = 0; i < lines; ++i) chunk += line;
        room.Send(which, chunk);
        break;
      }
      case 7:
        room.Send(which, script.Text() + script.Text() + script.Text());
        break;
    }
  }
  return 0;
}
