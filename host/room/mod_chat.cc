#include "host/room/mod_chat.h"

#include <cassert>

#include "protocol/limits.h"

namespace oxli::host {

// A record per slot, up to the highest slot used: every byte counts.
static_assert(sizeof(ClientInfo) <= 64, "a client's record grew");

// Returns a reference, so the empty answer has to be a static that outlives the call.
const std::string& ClientInfo::RemoteIP() const {
  static const std::string kNone;
  return remote_ip != nullptr ? *remote_ip : kNone;
}

ModChat::ModChat(SocketComponent& sockets, RoomView& view,
                 const RoomLimits& limits)
    : sockets_(sockets), view_(view), limits_(limits) {}

std::error_code ModChat::StartListening(std::uint16_t port) {
  // Starts from an empty room even when listening then fails.
  CloseAllSockets();
  return sockets_.Listen(port);
}

void ModChat::CloseAllSockets() {
  sockets_.Close(kListenerSlot);
  for (SlotIndex slot = 1; slot <= slots_upper_bound_; ++slot) {
    sockets_.Close(slot);
  }
  // The swap gives the table's memory back, which clear() need not do. The records go before the
  // map whose keys they point into; bans are left as they are.
  std::vector<ClientInfo>().swap(clients_);
  connections_per_address_.clear();
  slots_upper_bound_ = 0;
  closed_slots_ = {};
}

SlotIndex ModChat::FindFreeSocket() {
  // Closed slots are used up before the range grows, which keeps the loops over all slots short.
  if (!closed_slots_.empty()) {
    const SlotIndex slot = closed_slots_.top();
    closed_slots_.pop();
    assert(sockets_.State(slot) == SocketState::kClosed);
    return slot;
  }
  if (slots_upper_bound_ < limits::kMaxClientSlot) return ++slots_upper_bound_;
  // Zero means that no slot is free.
  return 0;
}

SlotIndex ModChat::ClientsUpperBound() const {
  return clients_.empty() ? 0 : static_cast<SlotIndex>(clients_.size() - 1);
}

void ModChat::SendToAll(const SharedBytes& plain, const SharedBytes& numbered) {
  if (!only_admitted_) {
    sockets_.SendEventToAll(slots_upper_bound_, plain, numbered);
    return;
  }
  for (SlotIndex slot = 1; slot <= ClientsUpperBound(); ++slot) {
    const ClientInfo& client = clients_[slot];
    if (!client.admitted) continue;
    sockets_.SendData(
        slot, client.extension && numbered != nullptr ? numbered : plain);
  }
}

std::optional<protocol::ByeCode> ModChat::HandleConnectionRequest(
    RequestId request, std::chrono::steady_clock::time_point now) {
  const std::string address = sockets_.PendingRemoteIP(request);
  if (RefusesBanned(address, now)) return protocol::ByeCode::kBanned;
  const SlotIndex slot = FindFreeSocket();
  if (slot <= 0) return protocol::ByeCode::kFull;
  if (!sockets_.Accept(slot, request)) {
    closed_slots_.push(slot);
    return std::nullopt;
  }
  if (ClientsUpperBound() < slot) {
    clients_.resize(static_cast<std::size_t>(slot) + 1);
  }
  ClientInfo& client = clients_[slot];
  const auto counted =
      connections_per_address_.try_emplace(sockets_.RemoteHostIP(slot), 0)
          .first;
  ++counted->second;
  client.remote_ip = &counted->first;
  client.connected_at = now;
  view_.Deliver(RoomEvent::Connected(client.RemoteIP()));
  return std::nullopt;
}

bool ModChat::RefusesBanned(const std::string& address,
                            std::chrono::steady_clock::time_point now) {
  if (!banned_.contains(address)) return false;
  NameRefusal(address, "banned", now);
  return true;
}

void ModChat::NoteRefusal(std::string_view address, ConnectionRefusal refusal,
                          std::chrono::steady_clock::time_point now) {
  switch (refusal) {
    case ConnectionRefusal::kTooManyFromAddress:
      return NameRefusal(address,
                         std::to_string(limits_.max_per_address) +
                             " connections from there already",
                         now);
    case ConnectionRefusal::kTooManyWebFromAddress:
      return NameRefusal(address,
                         std::to_string(limits_.max_http_per_address) +
                             " web connections from there already",
                         now);
    case ConnectionRefusal::kConnectingTooOften:
      return NameRefusal(address,
                         "over " +
                             std::to_string(limits_.max_connects_per_minute) +
                             " connections a minute from there",
                         now);
  }
}

void ModChat::NameRefusal(std::string_view address, std::string_view reason,
                          std::chrono::steady_clock::time_point now) {
  const auto [named, first] =
      refusal_named_at_.try_emplace(std::string(address), now);
  // Timed from the last notice, not the last attempt: an address that keeps trying is named again
  // once the interval has passed, rather than silenced for good.
  if (first || now - named->second >=
                   std::chrono::seconds(limits::kRefusalNoticeSeconds)) {
    named->second = now;
    view_.Deliver(RoomEvent::Notice("Refused a connection from " +
                                    std::string(address) + ": " +
                                    std::string(reason) + "."));
  }
}

// An entry this old no longer holds a notice back, so dropping it changes nothing but the map's
// size.
void ModChat::ForgetOldRefusals(std::chrono::steady_clock::time_point now) {
  std::erase_if(refusal_named_at_, [now](const auto& entry) {
    return now - entry.second >=
           std::chrono::seconds(limits::kRefusalNoticeSeconds);
  });
}

void ModChat::CloseClientSlot(SlotIndex slot) {
  sockets_.Close(slot);
  // Must happen once per connection: a slot pushed twice could be handed out twice.
  closed_slots_.push(slot);
  if (static_cast<std::size_t>(slot) >= clients_.size()) return;
  ClientInfo& client = clients_[slot];
  if (client.remote_ip == nullptr) return;
  // Looked up while the pointer is still set, since the key is read through it.
  const auto counted = connections_per_address_.find(*client.remote_ip);
  // The record points at the count's key, which may go now.
  client.remote_ip = nullptr;
  // Of two connections from an address, the first to close leaves a count of 1 and the second
  // removes the entry.
  if (--counted->second <= 0) connections_per_address_.erase(counted);
}

}  // namespace oxli::host
