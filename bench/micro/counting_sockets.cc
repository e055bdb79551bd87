/*
 * Plays the peers of a room and counts what the room sends, without any network. Connect, Receive
 * and PeerClose raise events on the room, so SetEvents has to come first. The room answers through
 * the other methods, which keep a connected and a numbered flag per slot; the send methods use
 * these to decide what counts.
 */
#include "bench/micro/counting_sockets.h"

namespace oxli::bench {

// Accept leaves the slot in accepted_ while the event is being handled; if the room does not
// accept, the 0 set here is returned.
host::SlotIndex CountingSockets::Connect() {
  accepted_ = 0;
  events_->OnConnectionRequest(1);
  return accepted_;
}

void CountingSockets::Receive(host::SlotIndex slot, std::string_view bytes) {
  events_->OnDataArrival(slot, bytes);
}

void CountingSockets::PeerClose(host::SlotIndex slot) {
  // Cleared before the event, so anything the room sends while handling the close is not counted
  // for this slot.
  connected_[static_cast<std::size_t>(slot)] = false;
  events_->OnClose(slot);
}

std::error_code CountingSockets::Listen(std::uint16_t /*port*/) {
  listening_ = true;
  return {};
}

void CountingSockets::Close(host::SlotIndex slot) {
  if (slot == host::kListenerSlot) {
    listening_ = false;
  } else if (static_cast<std::size_t>(slot) < connected_.size()) {
    connected_[static_cast<std::size_t>(slot)] = false;
  }
}

bool CountingSockets::Accept(host::SlotIndex slot,
                             host::RequestId /*request*/) {
  if (static_cast<std::size_t>(slot) >= connected_.size()) {
    connected_.resize(static_cast<std::size_t>(slot) + 1);
  }
  connected_[static_cast<std::size_t>(slot)] = true;
  // A reused slot must not inherit the numbered flag of its previous client.
  if (static_cast<std::size_t>(slot) < numbered_.size()) {
    numbered_[static_cast<std::size_t>(slot)] = false;
  }
  accepted_ = slot;
  return true;
}

void CountingSockets::Reject(host::RequestId /*request*/) {}

host::SocketState CountingSockets::State(host::SlotIndex slot) const {
  if (slot == host::kListenerSlot) {
    return listening_ ? host::SocketState::kListening
                      : host::SocketState::kClosed;
  }
  const auto index = static_cast<std::size_t>(slot);
  return index < connected_.size() && connected_[index]
             ? host::SocketState::kConnected
             : host::SocketState::kClosed;
}

std::string CountingSockets::RemoteHostIP(host::SlotIndex /*slot*/) const {
  return "127.0.0.1";
}

void CountingSockets::SendData(host::SlotIndex slot,
                               const host::SharedBytes& bytes) {
  // Closed slots add nothing: an event to slots 1 to 3 with slot 2 closed counts as two
  // deliveries.
  if (State(slot) != host::SocketState::kConnected) return;
  ++deliveries_;
  bytes_sent_ += bytes->size();
}

void CountingSockets::SetNumbered(host::SlotIndex slot) {
  const auto index = static_cast<std::size_t>(slot);
  if (index >= numbered_.size()) numbered_.resize(index + 1);
  numbered_[index] = true;
}

void CountingSockets::SendEventToAll(host::SlotIndex last_slot,
                                     const host::SharedBytes& plain,
                                     const host::SharedBytes& numbered) {
  for (host::SlotIndex slot = 1; slot <= last_slot; ++slot) {
    const auto index = static_cast<std::size_t>(slot);
    SendData(slot,
             index < numbered_.size() && numbered_[index] ? numbered : plain);
  }
}

}  // namespace oxli::bench
