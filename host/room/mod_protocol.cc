#include "host/room/mod_protocol.h"

#include <chrono>
#include <memory>

#include "host/room/memory_history.h"
#include "protocol/limits.h"
#include "protocol/wire_format.h"

namespace oxli::host {
namespace {

SharedBytes Share(std::string message) {
  return std::make_shared<const std::string>(std::move(message));
}

std::uint64_t SystemUnixMs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::system_clock::now().time_since_epoch())
          .count());
}

}  // namespace

ModProtocol::ModProtocol(ModChat& chat, const ModServer& server, RoomView& view)
    : chat_(chat),
      server_(server),
      view_(view),
      names_(view),
      claims_(chat.limits().allow_duplicate_names,
              [this](SlotIndex slot) { return NicknameOf(slot); }),
      history_(std::make_unique<history::MemoryHistory>(
          limits::kDefaultHistoryEvents, history::NewEpoch())),
      unix_clock_(&SystemUnixMs) {}

// The new store must not be null, as Broadcast and Offer dereference it. Nothing is carried over
// from the old one.
void ModProtocol::UseHistory(std::unique_ptr<history::HistoryStore> history) {
  history_ = std::move(history);
}

// Leaves out a client that joined under an empty name, and one whose slot no longer has an
// address.
bool ModProtocol::InUserList(const ClientInfo& client) const {
  return !client.RemoteIP().empty() && !names_.Spelling(client.listed).empty();
}

std::string_view ModProtocol::NicknameOf(SlotIndex slot) const {
  return names_.Spelling(
      chat_.Clients()[static_cast<std::size_t>(slot)].listed);
}

void ModProtocol::ResetUserList() {
  names_.Reset(server_.MyNickname());
  claims_.Reset(server_.MyNickname());
  user_list_.Forget();
  extension_clients_ = 0;
  pending_.clear();
}

void ModProtocol::UseGate(JoinGate& gate, VerdictSink sink) {
  gate_ = &gate;
  verdict_sink_ = std::move(sink);
  chat_.SendOnlyToAdmitted();
}

void ModProtocol::Broadcast(std::string event) {
  const SharedBytes plain = Share(std::move(event));
  // Appended even when no extension client is connected, so that one joining later can have the
  // event replayed.
  const history::Event numbered = history_->Append(unix_clock_(), plain);
  chat_.SendToAll(plain, extension_clients_ > 0 ? numbered.numbered : nullptr);
}

std::vector<std::string_view> ModProtocol::Features() const {
  std::vector<std::string_view> features{
      protocol::kFeatureSeq, protocol::kFeatureTime, protocol::kFeatureHistory,
      protocol::kFeatureBye};
  if (serves_tls_) features.push_back(protocol::kFeatureTls);
  if (gate_ != nullptr) {
    features.push_back(protocol::kFeaturePassword);
    features.push_back(protocol::kFeatureInvite);
  }
  return features;
}

std::string ModProtocol::Offer() const {
  const std::vector<std::string_view> features = Features();
  return protocol::BuildOffer(history_->epoch(), features,
                              history_->retention());
}

std::string ModProtocol::History(protocol::JoinRequest::Resume resume,
                                 protocol::ResumePoint point) const {
  std::vector<history::Event> events;
  bool lost = false;
  switch (resume) {
    case protocol::JoinRequest::Resume::kNone: {
      // The newest that fit: a newcomer gets some history, never a close.
      events = history_->Recent(limits::kMaxReplayBytes);
      break;
    }
    case protocol::JoinRequest::Resume::kPoint: {
      std::optional<std::vector<history::Event>> after = history_->EventsAfter(
          point.epoch, point.seq, limits::kMaxReplayBytes);
      if (after) {
        events = std::move(*after);
      } else {
        lost = true;
      }
      break;
    }
    case protocol::JoinRequest::Resume::kMalformed:
      lost = true;
      break;
  }
  std::string out = lost ? protocol::BuildHistoryLost()
                         : protocol::BuildHistoryStart(events.size());
  std::size_t size = out.size();
  for (const history::Event& event : events) size += event.numbered->size();
  out.reserve(size + 8);
  for (const history::Event& event : events) out += *event.numbered;
  out += protocol::BuildHistoryEnd();
  return out;
}

std::string ModProtocol::ByeText(protocol::ByeCode reason) {
  using protocol::ByeCode;
  switch (reason) {
    case ByeCode::kKicked:
      return "The host removed you from the room.";
    case ByeCode::kBanned:
      return "Your address is banned from this room.";
    case ByeCode::kNameTaken:
      return "That name is taken.";
    case ByeCode::kNameReserved:
      return "That name is the host's.";
    case ByeCode::kNameInvalid:
      return "That name holds a control character or shows nothing.";
    case ByeCode::kFull:
      return "The room is full.";
    case ByeCode::kAddressLimit:
      return "Too many connections from your address.";
    case ByeCode::kJoinTimeout:
      return "You did not join in time.";
    case ByeCode::kMessageTooLong:
      return "A message was too long.";
    case ByeCode::kShutdown:
      return "The host is closing the room.";
    case ByeCode::kPassword:
      return "A password is needed.";
  }
  // The switch has no default, so a code without a case gets an empty text.
  return {};
}

void ModProtocol::RefuseConnection(RequestId request,
                                   protocol::ByeCode reason) {
  SocketComponent& sockets = chat_.sockets();
  if (!protocol::OpensWithExtensionRequest(
          sockets.PendingFirstBytes(request))) {
    sockets.Reject(request);
    return;
  }
  sockets.RejectWithFarewell(request,
                             protocol::BuildBye(reason, ByeText(reason)));
}

void ModProtocol::HandleConnect(SlotIndex slot, std::string_view piece,
                                Clock::time_point now) {
  const std::optional<protocol::JoinRequest> request =
      protocol::ParseJoinRequest(piece);
  if (!request) return;

  ClientInfo& client = chat_.Client(slot);
  if (gate_ != nullptr && !client.admitted) {
    AskGate(slot, *request, now);
    return;
  }
  const bool renaming = client.joined();
  // Only a connection's first CON asks; the answer comes before anything
  // else the host says to it, a refusal included.
  const bool answering = request->extension && !renaming && !client.extension;
  std::string greeting;
  if (answering) {
    client.extension = true;
    ++extension_clients_;
    chat_.sockets().SetNumbered(slot);
    greeting = Offer();
  }
  const PendingJoin asked{0, {}, request->resume, request->resume_point, {}};
  Join(slot, request->nickname, std::move(greeting),
       answering ? &asked : nullptr, now);
}

void ModProtocol::AskGate(SlotIndex slot, const protocol::JoinRequest& request,
                          Clock::time_point now) {
  // One verdict at a time; the room reads nothing more from a slot that
  // waits for one.
  if (pending_.contains(slot)) return;
  ClientInfo& client = chat_.Client(slot);
  if (!request.extension) {
    // A plain client has no field to send a password in.
    NoteAccessRefusal(slot, "a plain client cannot send the password", now);
    chat_.sockets().Close(slot);
    client.closed_in_handler = true;
    return;
  }
  // The answer says the room takes a password, refused or not.
  client.extension = true;
  ++extension_clients_;
  chat_.sockets().SetNumbered(slot);
  chat_.sockets().SendData(slot, Share(Offer()));

  const std::uint64_t ticket = ++last_ticket_;
  JoinAttempt attempt{client.RemoteIP(), std::string(request.nickname),
                      std::nullopt, std::nullopt};
  if (request.password) attempt.password = std::string(*request.password);
  if (request.invite) attempt.invite = std::string(*request.invite);
  pending_.emplace(slot, PendingJoin{ticket, attempt.nickname, request.resume,
                                     request.resume_point, attempt.invite});
  gate_->Judge(std::move(attempt), [this, slot, ticket](JoinVerdict verdict) {
    verdict_sink_(slot, ticket, verdict);
  });
}

bool ModProtocol::TakeVerdict(SlotIndex slot, std::uint64_t ticket,
                              JoinVerdict verdict, Clock::time_point now) {
  const auto found = pending_.find(slot);
  if (found == pending_.end() || found->second.ticket != ticket) return false;
  const PendingJoin join = std::move(found->second);
  pending_.erase(found);
  if (chat_.sockets().State(slot) != SocketState::kConnected) return false;
  ClientInfo& client = chat_.Client(slot);
  std::string_view reason;
  std::string_view text;
  switch (verdict) {
    case JoinVerdict::kInvited:
      // A name the join would refuse takes nothing of the invite.
      if (!claims_.Judge(slot, join.nickname).refusal &&
          !gate_->TakeInvite(
              {client.RemoteIP(), join.nickname, std::nullopt, join.invite})) {
        reason = "invite not valid";
        text = "That invite is used up, expired or unknown.";
        break;
      }
      [[fallthrough]];
    case JoinVerdict::kAdmitted:
      client.admitted = true;
      Join(slot, join.nickname, {}, &join, now);
      return true;
    case JoinVerdict::kNoPassword:
      reason = "no password";
      text = "This room needs a password.";
      break;
    case JoinVerdict::kWrongPassword:
      reason = "wrong password";
      text = "Wrong password.";
      break;
    case JoinVerdict::kInvalidInvite:
      reason = "invite not valid";
      text = "That invite is used up, expired or unknown.";
      break;
    case JoinVerdict::kAddressWaits:
      reason = "too many wrong passwords, it waits a minute";
      text =
          "Too many wrong passwords from your address: try again in a "
          "minute.";
      break;
    case JoinVerdict::kBusy:
      reason = "too many password checks at once";
      text = "The host is checking too many passwords: try again shortly.";
      break;
  }
  NoteAccessRefusal(slot, reason, now);
  SayWhyAndClose(slot, protocol::ByeCode::kPassword, text);
  client.closed_in_handler = true;
  return true;
}

void ModProtocol::Join(SlotIndex slot, std::string_view nickname,
                       std::string greeting, const PendingJoin* history,
                       Clock::time_point now) {
  ClientInfo& client = chat_.Client(slot);
  const bool renaming = client.joined();
  NameClaims::Verdict verdict = claims_.Judge(slot, nickname);
  if (verdict.refusal) {
    NoteRefusal(slot, nickname, *verdict.refusal, now);
    if (!greeting.empty()) {
      chat_.sockets().SendData(slot, Share(std::move(greeting)));
    }
    std::string text = ByeText(*verdict.refusal);
    // A name that may be shown is named back; an invalid one is not.
    if (*verdict.refusal == protocol::ByeCode::kNameTaken) {
      text = "The name " + std::string(nickname) + " is taken.";
    } else if (*verdict.refusal == protocol::ByeCode::kNameReserved) {
      text = "The name " + std::string(nickname) + " is the host's.";
    }
    // The record stays whole while the arrival is being read; the leave
    // follows once it is (see Room::Take).
    SayWhyAndClose(slot, *verdict.refusal, text);
    client.closed_in_handler = true;
    return;
  }
  if (history != nullptr) {
    greeting += History(history->resume, history->resume_point);
  }
  if (!greeting.empty()) {
    chat_.sockets().SendData(slot, Share(std::move(greeting)));
  }

  if (renaming) {
    // The old name leaves before the new one enters, so every list that
    // follows the events stays true.
    const std::string old_name(NicknameOf(slot));
    if (InUserList(client)) user_list_.Forget();
    claims_.Release(slot, old_name);
    names_.Release(client.listed);
    Broadcast(protocol::BuildMessage(protocol::kLeave, {old_name}));
    view_.Deliver(RoomEvent::Left(old_name));
  }

  Broadcast(protocol::BuildMessage(protocol::kEnter, {nickname}));
  view_.Deliver(RoomEvent::Joined(nickname));
  claims_.Claim(slot, verdict.key);
  client.listed = names_.Hold(nickname);
  if (InUserList(client)) user_list_.Listed(slot, nickname);
  SendUserList(slot);
}

void ModProtocol::NoteAccessRefusal(SlotIndex slot, std::string_view reason,
                                    Clock::time_point now) {
  const std::string& address = chat_.Clients()[slot].RemoteIP();
  const auto [named, first] =
      access_refusal_named_at_.try_emplace(address, now);
  if (!first && now - named->second <
                    std::chrono::seconds(limits::kRefusalNoticeSeconds)) {
    return;
  }
  named->second = now;
  view_.Deliver(RoomEvent::Notice("Refused a join from " + address + ": " +
                                  std::string(reason) + "."));
}

void ModProtocol::NoteRefusal(SlotIndex slot, std::string_view name,
                              protocol::ByeCode reason, Clock::time_point now) {
  const std::string& address = chat_.Clients()[slot].RemoteIP();
  const auto [named, first] = refusal_named_at_.try_emplace(address, now);
  // A silent refusal does not move the stored time, so steady retries cannot put off the next
  // notice. With a window of 60 seconds and a notice at 0, a refusal at 59 is silent and one at 60
  // is named.
  if (!first && now - named->second <
                    std::chrono::seconds(limits::kRefusalNoticeSeconds)) {
    return;
  }
  named->second = now;
  // A name that could forge a line is not written into one.
  const std::string named_as = reason == protocol::ByeCode::kNameInvalid
                                   ? std::string("a name")
                                   : "the name " + std::string(name);
  view_.Deliver(
      RoomEvent::Notice("Refused " + named_as + " from " + address + " (" +
                        std::string(protocol::ByeCodeWire(reason)) + ")."));
}

void ModProtocol::ForgetOldRefusals(Clock::time_point now) {
  const auto old = [now](const auto& entry) {
    return now - entry.second >=
           std::chrono::seconds(limits::kRefusalNoticeSeconds);
  };
  std::erase_if(refusal_named_at_, old);
  std::erase_if(access_refusal_named_at_, old);
}

void ModProtocol::HandleMessage(SlotIndex slot, std::string_view piece) {
  const std::vector<std::string_view> fields = protocol::SplitFields(piece);
  // Without field 2 there is no text to show or relay.
  if (fields.size() < 3) return;
  const std::string_view nickname = NicknameOf(slot);
  // A sender that has not joined, or joined under an empty name, has its line dropped without an
  // answer.
  if (nickname.empty()) return;

  // Field 1 becomes the sender's own name; the kind part and everything from
  // the second separator on go out as they came.
  const std::string_view kind_part = fields[0];
  // The fields are views into piece, so the pointer difference is field 2's offset, and one less
  // takes in the separator before it. Writing the separator as |, "MSG|x|hi" has field 2 at 6, and
  // rest is "|hi" from 5.
  const std::string_view rest = piece.substr(
      static_cast<std::size_t>(fields[2].data() - piece.data()) - 1);
  std::string relayed;
  relayed.reserve(kind_part.size() + 1 + nickname.size() + rest.size() + 1);
  relayed.append(kind_part);
  relayed.push_back(protocol::kFieldSeparator);
  relayed.append(nickname);
  relayed.append(rest);
  relayed.push_back(protocol::kMessageEnd);

  view_.Deliver(RoomEvent::Message(nickname, fields[2], /*from_host=*/false));
  Broadcast(std::move(relayed));
}

std::size_t ModProtocol::RelayedSize(SlotIndex slot,
                                     std::string_view piece) const {
  const std::vector<std::string_view> fields = protocol::SplitFields(piece);
  switch (protocol::ClassifyPiece(piece)) {
    case protocol::PieceKind::kJoin:
      return fields.size() < 2
                 ? 0
                 : protocol::kEnter.size() + 1 + fields[1].size() + 1;
    case protocol::PieceKind::kChat: {
      // As sent, with field 1 replaced by the sender's name, and the end.
      const std::size_t nickname = NicknameOf(slot).size();
      // Has to agree with what HandleMessage builds. "MSG|x|hi" from Ann gives 8 - 1 + 3 + 1 = 11
      // bytes, the length of "MSG|Ann|hi" and its end byte.
      return fields.size() < 3 || nickname == 0
                 ? 0
                 : piece.size() - fields[1].size() + nickname + 1;
    }
    case protocol::PieceKind::kIgnored:
      return 0;
  }
  return 0;
}

void ModProtocol::SendHostMessage(std::string_view text) {
  const std::string& nickname = server_.MyNickname();
  Broadcast(protocol::BuildMessage(protocol::kMessage, {nickname, text}));
  view_.Deliver(RoomEvent::Message(nickname, text, /*from_host=*/true));
}

void ModProtocol::SendUserList(SlotIndex slot) {
  if (chat_.sockets().State(slot) != SocketState::kConnected) return;
  if (!user_list_.current()) {
    // The highest listed slot goes along with the text, because in a list kept in slot order only
    // a join above it adds to the end.
    user_list_.Rebuild(BuildUserList(), LastListedSlot());
  }
  chat_.sockets().SendPieces(slot, user_list_.Pieces());
}

SlotIndex ModProtocol::LastListedSlot() const {
  const std::vector<ClientInfo>& clients = chat_.Clients();
  // Stops before slot 0, which is the listener's.
  for (auto slot = static_cast<SlotIndex>(clients.size()) - 1; slot > 0;
       --slot) {
    if (InUserList(clients[static_cast<std::size_t>(slot)])) return slot;
  }
  return 0;
}

std::string ModProtocol::BuildUserList() const {
  const std::string head =
      std::string(protocol::kUserList) + protocol::kFieldSeparator;
  const std::string_view tail(&protocol::kMessageEnd, 1);
  const std::string& host = server_.MyNickname();
  // Counts what is appended below, under the same InUserList test, so the text is built in one
  // allocation. Both loops must change together.
  std::size_t size = head.size() + host.size() + tail.size();
  for (const ClientInfo& client : chat_.Clients()) {
    if (InUserList(client))
      size +=
          protocol::kLineBreak.size() + names_.Spelling(client.listed).size();
  }
  std::string text;
  text.reserve(size);
  text.append(head);
  text.append(host);
  for (const ClientInfo& client : chat_.Clients()) {
    if (!InUserList(client)) continue;
    text.append(protocol::kLineBreak);
    text.append(names_.Spelling(client.listed));
  }
  text.append(tail);
  return text;
}

void ModProtocol::SayWhyAndClose(SlotIndex slot, protocol::ByeCode reason,
                                 std::string_view text) {
  // A plain client is sent no BYE and a slot that is not connected cannot take one, so both are
  // closed at once. The record is left for HandleClose.
  if (!chat_.Clients()[slot].extension ||
      chat_.sockets().State(slot) != SocketState::kConnected) {
    chat_.sockets().Close(slot);
    return;
  }
  chat_.sockets().SendData(slot, Share(protocol::BuildBye(reason, text)));
  // Lets the queued BYE go out first, which an immediate Close could cut off.
  chat_.sockets().CloseAfterLastByte(slot);
}

void ModProtocol::CloseFor(SlotIndex slot, protocol::ByeCode reason,
                           std::string_view text) {
  SayWhyAndClose(slot, reason, text);
  HandleClose(slot);
}

void ModProtocol::CloseAsLeaves(const std::vector<SlotIndex>& slots,
                                protocol::ByeCode reason) {
  const std::string text = ByeText(reason);
  // With slots 2 and 5, both connections are ended before the leave of 2 is broadcast, so 5 does
  // not receive it.
  for (const SlotIndex slot : slots) SayWhyAndClose(slot, reason, text);
  for (const SlotIndex slot : slots) HandleClose(slot);
}

bool ModProtocol::SayGoodbyeToAll() {
  const std::string text = ByeText(protocol::ByeCode::kShutdown);
  bool told = false;
  // Starts after the listener's slot. Plain clients are passed over, and no leave is broadcast or
  // record cleared here.
  for (SlotIndex slot = 1; slot <= chat_.ClientsUpperBound(); ++slot) {
    if (chat_.Clients()[slot].extension) {
      SayWhyAndClose(slot, protocol::ByeCode::kShutdown, text);
      told = true;
    }
  }
  return told;
}

void ModProtocol::HandleClose(SlotIndex slot) {
  ClientInfo& client = chat_.Client(slot);
  // Closing the slot takes the record's address.
  if (InUserList(client)) user_list_.Forget();
  chat_.CloseClientSlot(slot);
  // Take what the leave needs and clear the record first, so the slot is
  // clean whoever gets it next.
  const std::string nickname(names_.Spelling(client.listed));
  PresentNames::Ticket listed = client.listed;
  if (client.extension) --extension_clients_;
  // A password room's members are told nothing of strangers, whose tries
  // would otherwise fill the room's history with leaves.
  const bool stranger = gate_ != nullptr && !client.admitted;
  client = ClientInfo();
  pending_.erase(slot);

  claims_.Release(slot, nickname);
  if (!stranger)
    Broadcast(protocol::BuildMessage(protocol::kLeave, {nickname}));
  view_.Deliver(RoomEvent::Left(nickname));
  names_.Release(listed);
}

}  // namespace oxli::host
