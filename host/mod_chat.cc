/*
 * Gives incoming connections a client slot and keeps a record for each slot. A request takes a
 * slot, is accepted on the sockets, gets its record and is then announced to the view; a slot
 * closed later goes back to the heap for reuse.
 */
#include "host/mod_chat.h"

#include <cassert>

#include "protocol/limits.h"

namespace oxli::host {

ModChat::ModChat(SocketComponent& sockets, RoomView& view)
    : sockets_(sockets), view_(view) {}

std::error_code ModChat::StartListening(std::uint16_t port) {
  CloseAllSockets();
  return sockets_.Listen(port);
}

void ModChat::CloseAllSockets() {
  sockets_.Close(kListenerSlot);
  for (SlotIndex slot = 1; slot <= slots_upper_bound_; ++slot) {
    sockets_.Close(slot);
  }
  // Swapping with an empty vector frees the memory as well, which clear() would not.
  std::vector<ClientInfo>().swap(clients_);
  slots_upper_bound_ = 0;
  closed_slots_ = {};
}

SlotIndex ModChat::FindFreeSocket() {
  if (!closed_slots_.empty()) {
    const SlotIndex slot = closed_slots_.top();
    closed_slots_.pop();
    assert(sockets_.State(slot) == SocketState::kClosed);
    return slot;
  }
  if (slots_upper_bound_ < limits::kMaxClientSlot) return ++slots_upper_bound_;
  return 0;
}

SlotIndex ModChat::ClientsUpperBound() const {
  return clients_.empty() ? 0 : static_cast<SlotIndex>(clients_.size() - 1);
}

void ModChat::SendToAll(const SharedBytes& message) {
  sockets_.SendDataToAll(slots_upper_bound_, message);
}

void ModChat::HandleConnectionRequest(RequestId request) {
  const SlotIndex slot = FindFreeSocket();
  if (slot <= 0) {
    sockets_.Reject(request);
    return;
  }
  if (!sockets_.Accept(slot, request)) {
    // FindFreeSocket has already taken the slot out of circulation, so without this push it would
    // be lost until the next reset.
    closed_slots_.push(slot);
    return;
  }
  // Slot 3 with two records grows the table to four; growing may move the records, so references
  // from Client() end here.
  if (ClientsUpperBound() < slot) {
    clients_.resize(static_cast<std::size_t>(slot) + 1);
  }
  ClientInfo& client = clients_[slot];
  client.RemoteIP = sockets_.RemoteHostIP(slot);
  client.Nickname.clear();
  view_.Deliver(RoomEvent::Connected(client.RemoteIP));
}

void ModChat::CloseClientSlot(SlotIndex slot) {
  sockets_.Close(slot);
  closed_slots_.push(slot);
}

}  // namespace oxli::host
