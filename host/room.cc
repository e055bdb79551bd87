/*
 * Turns the socket component's events into protocol actions. Arriving bytes go through the slot's
 * own reassembly buffer, and Dispatch sorts each piece that comes out by kind and hands joins and
 * chat lines to the protocol. The host's own lines enter the protocol directly.
 */
#include "host/room.h"

#include "protocol/wire_format.h"

namespace oxli::host {

// protocol_ is built from chat_ and server_, which the class declares before it, so both exist
// first and outlive it.
Room::Room(SocketComponent& sockets, RoomView& view)
    : chat_(sockets, view), protocol_(chat_, server_, view) {}

std::error_code Room::Start(std::uint16_t port, std::string nickname) {
  // A failed listen returns here, before the nickname or the user list has been touched.
  if (const std::error_code error = chat_.StartListening(port)) return error;
  server_.SetMyNickname(std::move(nickname));
  protocol_.ResetUserList();
  return {};
}

void Room::SendHostLine(std::string_view text) {
  protocol_.SendHostMessage(text);
}

void Room::Shutdown() { chat_.CloseAllSockets(); }

void Room::OnConnectionRequest(RequestId request) {
  chat_.HandleConnectionRequest(request);
}

void Room::OnDataArrival(SlotIndex slot, std::string_view bytes) {
  const protocol::Reassembler::Status status = chat_.Client(slot).Buffer.Feed(
      bytes, [this, slot](std::string_view piece) { Dispatch(slot, piece); });
  // An overflow ends the client through the same handler as a close event.
  if (status == protocol::Reassembler::Status::kOverflow) {
    protocol_.HandleClose(slot);
  }
}

void Room::OnClose(SlotIndex slot) { protocol_.HandleClose(slot); }

void Room::Dispatch(SlotIndex slot, std::string_view piece) {
  // A client whose output overflowed while this arrival was handled is on its
  // way out; what else it sent is not acted on.
  if (chat_.sockets().State(slot) != SocketState::kConnected) return;
  switch (protocol::ClassifyPiece(piece)) {
    case protocol::PieceKind::kJoin:
      protocol_.HandleConnect(slot, piece);
      break;
    case protocol::PieceKind::kChat:
      protocol_.HandleMessage(slot, piece);
      break;
    case protocol::PieceKind::kIgnored:
      break;
  }
}

}  // namespace oxli::host
