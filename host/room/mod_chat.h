#ifndef OXLI_HOST_ROOM_MOD_CHAT_H_
#define OXLI_HOST_ROOM_MOD_CHAT_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <queue>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "host/room/flood_budget.h"
#include "host/room/present_names.h"
#include "host/room/room_limits.h"
#include "host/room/room_view.h"
#include "host/room/socket_component.h"
#include "protocol/extension.h"
#include "protocol/reassembler.h"

namespace oxli::host {

// The record of one client slot. One per connection, idle ones included, so
// it keeps nothing another part of the room already has.
struct ClientInfo {
  // Empty while the slot has no connection.
  const std::string& RemoteIP() const;
  // Whether a join was handled; a client may join under an empty name.
  bool joined() const { return listed.held(); }

  protocol::Reassembler Buffer;
  // The name it joined under is the one it holds there. The flags below
  // sit in the ticket's padding: there is a record per slot.
  [[no_unique_address]] PresentNames::Ticket listed;
  // The first piece held back is paid for in the room's budget already.
  bool room_paid = false;
  // It asked for the extension with its first CON.
  bool extension = false;
  // In a password room: it showed the password or an invite, so it may join
  // and is sent the room's events.
  bool admitted = false;
  // The room closed it while acting on what it sent; its leave follows once
  // the arrival is handled.
  bool closed_in_handler = false;
  // The address as ModChat counts it, null while the slot has no connection.
  const std::string* remote_ip = nullptr;
  std::chrono::steady_clock::time_point connected_at;
  FloodBudget messages_budget;
  FloodBudget bytes_budget;
  // Read but not yet acted on, only while the client is over its budget or
  // the room over its own.
  std::unique_ptr<std::string> held_back;
};

// The host's connection bookkeeping: which slot a new client gets, the client
// table, sending one message to every client, tearing everything down.
// Network thread only.
class ModChat {
 public:
  ModChat(SocketComponent& sockets, RoomView& view, const RoomLimits& limits);

  // Full reset, then slot 0 listens on the port.
  std::error_code StartListening(std::uint16_t port);

  // Closes the listener and every client at once, without a word to anyone,
  // and erases the table.
  void CloseAllSockets();

  // The lowest closed client slot, else a new one above the highest, else 0
  // when all client slots are taken. Logarithmic in the number of slots.
  SlotIndex FindFreeSocket();

  // The highest slot with a record, 0 when there is none.
  SlotIndex ClientsUpperBound() const;

  // Queues an event to every client slot that is connected: numbered to the
  // extension's clients (null while there are none), plain to the others.
  // In a password room only to the admitted ones.
  void SendToAll(const SharedBytes& plain, const SharedBytes& numbered);

  // From now on events go only to admitted clients, each queued on its own:
  // the transport's shared log would hand a connection everything since its
  // accept, which in a password room is what a stranger must not read.
  void SendOnlyToAdmitted() { only_admitted_ = true; }

  // Accept handler for the listener's connection request: accepts it, or
  // returns why it is refused (a banned address, named in the transcript at
  // most once a minute, or no slot left), for the caller to reject it. The
  // port itself keeps the per-address limits, before a request.
  std::optional<protocol::ByeCode> HandleConnectionRequest(
      RequestId request, std::chrono::steady_clock::time_point now);

  // Whether the address is banned; names the refusal if so.
  bool RefusesBanned(const std::string& address,
                     std::chrono::steady_clock::time_point now);

  // The port refused a connection for one of its limits: named in the
  // transcript at most once a minute per address.
  void NoteRefusal(std::string_view address, ConnectionRefusal refusal,
                   std::chrono::steady_clock::time_point now);

  // Forgets refusals named over a minute ago.
  void ForgetOldRefusals(std::chrono::steady_clock::time_point now);

  // Banned addresses are refused for the rest of the run, restarts included.
  void Ban(const std::string& address) { banned_.insert(address); }
  bool Unban(const std::string& address) { return banned_.erase(address) > 0; }
  const std::set<std::string>& Banned() const { return banned_; }

  // Closes a client's slot and makes it reusable; the record is the caller's
  // to clear.
  void CloseClientSlot(SlotIndex slot);

  // The client table, indexed by slot; entry 0 belongs to the listener.
  const std::vector<ClientInfo>& Clients() const { return clients_; }
  ClientInfo& Client(SlotIndex slot) { return clients_[slot]; }
  SocketComponent& sockets() { return sockets_; }
  const RoomLimits& limits() const { return limits_; }

 private:
  // Names a refusal unless the address was named within the minute.
  void NameRefusal(std::string_view address, std::string_view reason,
                   std::chrono::steady_clock::time_point now);

  SocketComponent& sockets_;
  RoomView& view_;
  const RoomLimits limits_;
  // The addresses of the room's clients, each kept once, with how many
  // clients it has; a record points at its key.
  std::unordered_map<std::string, int> connections_per_address_;
  std::set<std::string> banned_;
  bool only_admitted_ = false;
  std::unordered_map<std::string, std::chrono::steady_clock::time_point>
      refusal_named_at_;
  std::vector<ClientInfo> clients_;
  // The highest client slot handed out since the last reset.
  SlotIndex slots_upper_bound_ = 0;
  // Slots at or below slots_upper_bound_ that are closed, lowest on top.
  std::priority_queue<SlotIndex, std::vector<SlotIndex>, std::greater<>>
      closed_slots_;
};

}  // namespace oxli::host

#endif  // OXLI_HOST_ROOM_MOD_CHAT_H_
