#include "tests/support/fake_socket_component.h"

#include <stdexcept>

#include "protocol/limits.h"

namespace oxli::testing {

using host::SlotIndex;
using host::SocketState;

host::SlotIndex FakeSocketComponent::Connect(std::string remote_ip,
                                             std::string first_bytes) {
  if (!listening_) throw std::logic_error("Connect while not listening");
  pending_ip_ = std::move(remote_ip);
  pending_first_bytes_ = std::move(first_bytes);
  request_open_ = true;
  const host::RequestId request = ++next_request_;
  last_accepted_ = 0;
  events_->OnConnectionRequest(request);
  if (request_open_) {
    // Undecided requests are closed, as the real component does.
    request_open_ = false;
    ++rejected_;
  }
  const SlotIndex given = last_accepted_;
  RaisePendingCloses();
  return given;
}

void FakeSocketComponent::Receive(SlotIndex slot, std::string_view bytes) {
  if (State(slot) != SocketState::kConnected) {
    throw std::logic_error("Receive on a slot that is not connected");
  }
  // Reset before the event, so that afterwards paused_for shows only a pause requested while
  // handling this arrival.
  peers_[slot].paused_for = {};
  events_->OnDataArrival(slot, bytes);
  RaisePendingCloses();
}

void FakeSocketComponent::ReceiveOverhead(SlotIndex slot, std::size_t bytes,
                                          int frames) {
  if (State(slot) != SocketState::kConnected) {
    throw std::logic_error("ReceiveOverhead on a slot that is not connected");
  }
  peers_[slot].paused_for = {};
  events_->OnOverheadRead(slot, bytes, frames);
  RaisePendingCloses();
}

void FakeSocketComponent::PeerClose(SlotIndex slot) {
  if (State(slot) != SocketState::kConnected) {
    throw std::logic_error("PeerClose on a slot that is not connected");
  }
  // Leaving kConnected before the event means that a Close the room makes in response is not
  // counted in closed_by_room_, and that output sent to this slot meanwhile is dropped.
  peers_[slot].state = SocketState::kClosing;
  events_->OnClose(slot);
  RaisePendingCloses();
}

void FakeSocketComponent::StopReading(SlotIndex slot) {
  // Throws std::out_of_range for a slot that never had a connection.
  peers_.at(slot).reading = false;
}

const std::string& FakeSocketComponent::SentTo(SlotIndex slot) const {
  // The method returns a reference, so a slot without a record needs an empty string that outlives
  // the call.
  static const std::string kNothing;
  const auto found = peers_.find(slot);
  return found == peers_.end() ? kNothing : found->second.sent;
}

void FakeSocketComponent::ClearSent() {
  for (auto& [slot, peer] : peers_) peer.sent.clear();
}

std::error_code FakeSocketComponent::Listen(std::uint16_t port) {
  // The injected error is used up by one call and leaves the listening state as it was.
  if (listen_error_) {
    const std::error_code error = listen_error_;
    listen_error_.clear();
    return error;
  }
  listening_ = true;
  listening_port_ = port;
  return {};
}

// Closing a slot that is unknown or already closed does nothing. Only a connected slot counts as
// closed by the room; one in kClosing was already on its way out.
void FakeSocketComponent::Close(SlotIndex slot) {
  if (slot == host::kListenerSlot) {
    listening_ = false;
    listening_port_ = 0;
    return;
  }
  const auto found = peers_.find(slot);
  if (found == peers_.end() || found->second.state == SocketState::kClosed) {
    return;
  }
  if (found->second.state == SocketState::kConnected) ++closed_by_room_;
  found->second.state = SocketState::kClosed;
  // A slot the room has closed must not get a held-back OnClose later, when it might even belong
  // to a new connection.
  std::erase(pending_closes_, slot);
}

bool FakeSocketComponent::Accept(SlotIndex slot, host::RequestId request) {
  // Only the newest request can be decided, and only once; a stale id is refused without touching
  // the slot.
  if (!request_open_ || request != next_request_) return false;
  if (State(slot) != SocketState::kClosed) {
    throw std::logic_error("Accept on a slot that is not closed");
  }
  // Cleared before the injected failure is checked, so a failed accept still uses up the request
  // and Connect does not count it as rejected.
  request_open_ = false;
  if (fail_next_accept_) {
    fail_next_accept_ = false;
    return false;
  }
  Peer& peer = peers_[slot];
  // Wipes what the slot's previous connection left behind: sent bytes, unread count, numbering and
  // the way it was closed.
  peer = Peer{};
  peer.state = SocketState::kConnected;
  peer.remote_ip = pending_ip_;
  last_accepted_ = slot;
  return true;
}

void FakeSocketComponent::Reject(host::RequestId request) {
  if (!request_open_ || request != next_request_) return;
  request_open_ = false;
  ++rejected_;
  last_farewell_.clear();
}

void FakeSocketComponent::RejectWithFarewell(host::RequestId request,
                                             std::string_view farewell) {
  if (!request_open_ || request != next_request_) return;
  Reject(request);
  last_farewell_ = farewell;
}

std::string_view FakeSocketComponent::PendingFirstBytes(
    host::RequestId request) const {
  return request_open_ && request == next_request_
             ? std::string_view(pending_first_bytes_)
             : std::string_view();
}

std::string FakeSocketComponent::PendingRemoteIP(
    host::RequestId request) const {
  return request_open_ && request == next_request_ ? pending_ip_
                                                   : std::string();
}

void FakeSocketComponent::PauseReading(
    SlotIndex slot, std::chrono::steady_clock::duration duration) {
  // A slot that is not connected is ignored here, whereas the methods tests use to inject events
  // throw.
  const auto found = peers_.find(slot);
  if (found != peers_.end() && found->second.state == SocketState::kConnected) {
    found->second.paused_for = duration;
  }
}

void FakeSocketComponent::ResumeReading(SlotIndex slot) {
  if (State(slot) != SocketState::kConnected) {
    throw std::logic_error("ResumeReading on a slot that is not connected");
  }
  peers_[slot].paused_for = {};
  events_->OnReadResumed(slot);
  RaisePendingCloses();
}

std::chrono::steady_clock::duration FakeSocketComponent::paused_for(
    SlotIndex slot) const {
  const auto found = peers_.find(slot);
  return found == peers_.end() ? std::chrono::steady_clock::duration{}
                               : found->second.paused_for;
}

SocketState FakeSocketComponent::State(SlotIndex slot) const {
  if (slot == host::kListenerSlot) {
    return listening_ ? SocketState::kListening : SocketState::kClosed;
  }
  const auto found = peers_.find(slot);
  return found == peers_.end() ? SocketState::kClosed : found->second.state;
}

std::string FakeSocketComponent::RemoteHostIP(SlotIndex slot) const {
  const auto found = peers_.find(slot);
  return found == peers_.end() ? std::string() : found->second.remote_ip;
}

void FakeSocketComponent::SendData(SlotIndex slot,
                                   const host::SharedBytes& bytes) {
  const auto found = peers_.find(slot);
  if (found == peers_.end() || found->second.state != SocketState::kConnected) {
    return;
  }
  Peer& peer = found->second;
  if (!peer.reading) {
    // Output that brings the total exactly to the bound is kept. One byte more drops this whole
    // block and moves the slot to kClosing, which stops further output and keeps the slot from
    // being queued twice. Peers that read never add to unread.
    if (peer.unread + bytes->size() > limits::kMaxQueuedOutput) {
      peer.state = SocketState::kClosing;
      pending_closes_.push_back(slot);
      return;
    }
    peer.unread += bytes->size();
  }
  peer.sent += *bytes;
}

void FakeSocketComponent::SetNumbered(SlotIndex slot) {
  const auto found = peers_.find(slot);
  if (found != peers_.end() && found->second.state == SocketState::kConnected) {
    found->second.numbered = true;
  }
}

void FakeSocketComponent::SendEventToAll(SlotIndex last_slot,
                                         const host::SharedBytes& plain,
                                         const host::SharedBytes& numbered) {
  for (SlotIndex slot = 1; slot <= last_slot; ++slot) {
    const auto found = peers_.find(slot);
    if (found == peers_.end() ||
        found->second.state != SocketState::kConnected) {
      continue;
    }
    // Numbered bytes may be null as long as no connected slot in the range is numbered. The check
    // is made slot by slot, so lower slots have already received the event when this throws.
    if (found->second.numbered && numbered == nullptr) {
      throw std::logic_error("an event without its numbered bytes");
    }
    SendData(slot, found->second.numbered ? numbered : plain);
  }
}

void FakeSocketComponent::CloseAfterLastByte(SlotIndex slot) {
  const auto found = peers_.find(slot);
  // Read before Close, which changes the state. The iterator remains valid because Close keeps the
  // record in the map.
  const bool connected =
      found != peers_.end() && found->second.state == SocketState::kConnected;
  Close(slot);
  if (connected) found->second.closed_after_last_byte = true;
}

bool FakeSocketComponent::closed_after_last_byte(SlotIndex slot) const {
  const auto found = peers_.find(slot);
  return found != peers_.end() && found->second.closed_after_last_byte;
}

// Each slot is removed before its event because the handler may change the queue: its output can
// add slots and its Close can erase them. With slots 3 and 5 queued, a handler for 3 that closes 5
// leaves no event for 5. The loop goes on until closes caused by these handlers are raised too.
void FakeSocketComponent::RaisePendingCloses() {
  while (!pending_closes_.empty()) {
    const SlotIndex slot = pending_closes_.front();
    pending_closes_.pop_front();
    events_->OnClose(slot);
  }
}

}  // namespace oxli::testing
