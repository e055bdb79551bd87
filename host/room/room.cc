#include "host/room/room.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

#include "protocol/limits.h"
#include "protocol/wire_format.h"

namespace oxli::host {

namespace {

// How often a slot that waits for the gate's verdict looks whether it came;
// the verdict itself acts at once on what the slot sent before the pause.
constexpr std::chrono::milliseconds kVerdictPoll{100};

}  // namespace

// Members are built in the order the header declares them, so server_ and chat_ exist before
// protocol_ is given them, and protocol_ before commands_.
Room::Room(SocketComponent& sockets, RoomView& view, RoomLimits limits, Now now)
    : now_(std::move(now)),
      view_(view),
      chat_(sockets, view, limits),
      protocol_(chat_, server_, view),
      commands_(chat_, protocol_, view) {}

std::error_code Room::Start(std::uint16_t port, std::string nickname) {
  if (const std::error_code error = chat_.StartListening(port)) return error;
  server_.SetMyNickname(std::move(nickname));
  protocol_.ResetUserList();
  return {};
}

void Room::UseGate(JoinGate& gate) {
  protocol_.UseGate(
      gate, [this](SlotIndex slot, std::uint64_t ticket, JoinVerdict verdict) {
        OnJoinVerdict(slot, ticket, verdict);
      });
}

void Room::OnJoinVerdict(SlotIndex slot, std::uint64_t ticket,
                         JoinVerdict verdict) {
  if (!protocol_.TakeVerdict(slot, ticket, verdict, now_())) return;
  ClientInfo& client = chat_.Client(slot);
  if (client.closed_in_handler) {
    protocol_.HandleClose(slot);
    return;
  }
  if (chat_.sockets().State(slot) != SocketState::kConnected) return;
  const std::unique_ptr<std::string> held = std::move(client.held_back);
  if (held != nullptr) Take(slot, *held);
}

void Room::SendHostLine(std::string_view text) {
  protocol_.SendHostMessage(text);
}

bool Room::Shutdown() {
  // Goodbyes go out before the sockets close, because SendData does nothing for a slot that is no
  // longer connected.
  const bool told = protocol_.SayGoodbyeToAll();
  chat_.CloseAllSockets();
  protocol_.ResetUserList();
  return told;
}

void Room::Sweep() {
  const Clock::time_point now = now_();
  chat_.ForgetOldRefusals(now);
  protocol_.ForgetOldRefusals(now);
  NoteHistoryError();
  const int timeout = chat_.limits().join_timeout_seconds;
  if (timeout <= 0) return;
  const Clock::time_point connected_before =
      now - std::chrono::seconds(timeout);
  std::vector<SlotIndex> late;
  for (SlotIndex slot = 1; slot <= chat_.ClientsUpperBound(); ++slot) {
    const ClientInfo& client = chat_.Clients()[slot];
    if (!client.RemoteIP().empty() && !client.joined() &&
        client.connected_at <= connected_before &&
        chat_.sockets().State(slot) == SocketState::kConnected) {
      late.push_back(slot);
    }
  }
  protocol_.CloseAsLeaves(late, protocol::ByeCode::kJoinTimeout);
}

void Room::NoteHistoryError() {
  std::optional<std::string> error = protocol_.TakeHistoryError();
  if (!error || error->empty()) return;
  (*error)[0] =
      static_cast<char>(std::toupper(static_cast<unsigned char>((*error)[0])));
  view_.Deliver(RoomEvent::Notice(
      *error + "; the room goes on, keeping its newest events in memory."));
}

void Room::OnConnectionRequest(RequestId request) {
  if (const std::optional<protocol::ByeCode> refusal =
          chat_.HandleConnectionRequest(request, now_())) {
    protocol_.RefuseConnection(request, *refusal);
  }
}

void Room::OnDataArrival(SlotIndex slot, std::string_view bytes) {
  ClientInfo& client = chat_.Client(slot);
  if (client.held_back == nullptr) {
    Take(slot, bytes);
    return;
  }
  // The held bytes came first, so new ones go behind them; passing these straight to Take would
  // reorder the client's stream.
  client.held_back->append(bytes);
  OnReadResumed(slot);
}

void Room::OnReadResumed(SlotIndex slot) {
  if (chat_.sockets().State(slot) != SocketState::kConnected) return;
  if (protocol_.AwaitingAdmission(slot)) {
    chat_.sockets().PauseReading(slot, kVerdictPoll);
    return;
  }
  const std::unique_ptr<std::string> held =
      std::move(chat_.Client(slot).held_back);
  Take(slot, held != nullptr ? std::string_view(*held) : std::string_view());
}

void Room::Take(SlotIndex slot, std::string_view bytes) {
  // A browser's frames charged just before may have taken the client past
  // its budget already: then nothing more is acted on until it is back.
  if (const Clock::duration owed = Owed(slot); owed > Clock::duration::zero()) {
    if (!bytes.empty()) {
      chat_.Client(slot).held_back = std::make_unique<std::string>(bytes);
    }
    chat_.sockets().PauseReading(slot, owed);
    return;
  }
  Clock::duration wait{};
  Clock::duration room_wait{};
  std::string deferred;
  // Each byte is charged once, with the piece it ends up in, and each piece
  // once, acted on or not.
  const protocol::Reassembler::Fed fed =
      chat_.Client(slot).Buffer.FeedUntil(bytes, [&](std::string_view piece) {
        if (!RoomAffords(slot, piece, room_wait)) {
          deferred.reserve(piece.size() + 1);
          deferred.append(piece);
          deferred.push_back(protocol::kMessageEnd);
          return false;
        }
        Dispatch(slot, piece);
        wait = Charge(slot, 1, piece.size() + 1);
        return wait == Clock::duration::zero() &&
               chat_.sockets().State(slot) == SocketState::kConnected &&
               !protocol_.AwaitingAdmission(slot);
      });
  if (chat_.Client(slot).closed_in_handler) {
    protocol_.HandleClose(slot);
    return;
  }
  if (fed.status == protocol::Reassembler::Status::kOverflow) {
    protocol_.CloseFor(slot, protocol::ByeCode::kMessageTooLong,
                       "A message passed " +
                           std::to_string(limits::kMaxUnfinishedMessage) +
                           " bytes.");
    return;
  }
  if (chat_.sockets().State(slot) != SocketState::kConnected) return;
  if (fed.consumed < bytes.size() || !deferred.empty()) {
    deferred.append(bytes.substr(fed.consumed));
    chat_.Client(slot).held_back =
        std::make_unique<std::string>(std::move(deferred));
  }
  wait = std::max(wait, room_wait);
  if (protocol_.AwaitingAdmission(slot)) {
    wait = std::max<Clock::duration>(wait, kVerdictPoll);
  }
  if (wait > Clock::duration::zero()) chat_.sockets().PauseReading(slot, wait);
}

bool Room::RoomAffords(SlotIndex slot, std::string_view piece,
                       Clock::duration& wait) {
  ClientInfo& client = chat_.Client(slot);
  // A piece the room made wait was charged then and sits first in held_back; on its return it
  // passes without a second charge.
  if (client.room_paid) {
    client.room_paid = false;
    return true;
  }
  const int rate = chat_.limits().room_bytes;
  if (rate <= 0) return true;
  const std::size_t size = protocol_.RelayedSize(slot, piece);
  if (size == 0) return true;
  // The time a whole burst takes at this rate. Converting to clock ticks before dividing keeps
  // fractions: a burst of 1000 bytes at 400 a second is 2.5 seconds, not 2.
  const auto burst = std::chrono::duration_cast<Clock::duration>(
                         std::chrono::seconds(limits::kRoomBurstBytes)) /
                     rate;
  wait =
      room_budget_.Charge(static_cast<std::int64_t>(size), rate, burst, now_());
  client.room_paid = wait > Clock::duration::zero();
  return !client.room_paid;
}

void Room::OnOverheadRead(SlotIndex slot, std::size_t bytes, int frames) {
  if (chat_.sockets().State(slot) != SocketState::kConnected) return;
  const Clock::duration wait = Charge(slot, frames, bytes);
  if (wait > Clock::duration::zero()) chat_.sockets().PauseReading(slot, wait);
}

Room::Clock::duration Room::Charge(SlotIndex slot, std::int64_t messages,
                                   std::size_t bytes) {
  const RoomLimits& limits = chat_.limits();
  if (limits.flood_lines <= 0 && limits.flood_bytes <= 0) return {};
  const Clock::time_point now = now_();
  ClientInfo& client = chat_.Client(slot);
  constexpr Clock::duration kBurst =
      std::chrono::seconds(limits::kFloodBurstSeconds);
  return std::max(
      client.messages_budget.Charge(messages, limits.flood_lines, kBurst, now),
      client.bytes_budget.Charge(static_cast<std::int64_t>(bytes),
                                 limits.flood_bytes, kBurst, now));
}

Room::Clock::duration Room::Owed(SlotIndex slot) {
  const RoomLimits& limits = chat_.limits();
  if (limits.flood_lines <= 0 && limits.flood_bytes <= 0) return {};
  const Clock::time_point now = now_();
  const ClientInfo& client = chat_.Client(slot);
  constexpr Clock::duration kBurst =
      std::chrono::seconds(limits::kFloodBurstSeconds);
  return std::max(client.messages_budget.Owed(limits.flood_lines, kBurst, now),
                  client.bytes_budget.Owed(limits.flood_bytes, kBurst, now));
}

void Room::OnClose(SlotIndex slot) { protocol_.HandleClose(slot); }

bool Room::RefusesAddress(const std::string& address) {
  return chat_.RefusesBanned(address, now_());
}

void Room::OnConnectionRefused(std::string_view address,
                               ConnectionRefusal refusal) {
  chat_.NoteRefusal(address, refusal, now_());
}

void Room::OnConnectionFault(std::string_view address) {
  ++connection_faults_;
  const Clock::time_point now = now_();
  // The time moves only when a line is shown. With a 60-second window, faults at seconds 0, 50 and
  // 70 give lines at 0 and 70, while the counter reaches 3.
  if (fault_named_at_ &&
      now - *fault_named_at_ <
          std::chrono::seconds(limits::kRefusalNoticeSeconds)) {
    return;
  }
  fault_named_at_ = now;
  view_.Deliver(RoomEvent::Notice("A connection from " + std::string(address) +
                                  " was closed after an internal error."));
}

void Room::Dispatch(SlotIndex slot, std::string_view piece) {
  // A client whose output overflowed while this arrival was handled is on its
  // way out; what else it sent is not acted on.
  if (chat_.sockets().State(slot) != SocketState::kConnected) return;
  switch (protocol::ClassifyPiece(piece)) {
    case protocol::PieceKind::kJoin:
      protocol_.HandleConnect(slot, piece, now_());
      return;
    case protocol::PieceKind::kChat:
      protocol_.HandleMessage(slot, piece);
      return;
    case protocol::PieceKind::kIgnored:
      return;
  }
}

}  // namespace oxli::host
