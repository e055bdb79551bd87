#ifndef OXLI_HOST_MOD_CHAT_H_
#define OXLI_HOST_MOD_CHAT_H_

#include <cstdint>
#include <functional>
#include <queue>
#include <string>
#include <system_error>
#include <vector>

#include "host/present_names.h"
#include "host/room_view.h"
#include "host/socket_component.h"
#include "protocol/reassembler.h"

namespace oxli::host {

// The record of one client slot.
struct ClientInfo {
  std::string Nickname;
  std::string RemoteIP;
  protocol::Reassembler Buffer;
  // Whether a join was handled; a client may join under an empty name.
  bool joined = false;
  PresentNames::Ticket listed;
};

// The host's connection bookkeeping: which slot a new client gets, the client
// table, sending one message to every client, tearing everything down.
// Network thread only.
class ModChat {
 public:
  ModChat(SocketComponent& sockets, RoomView& view);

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

  // Queues the same bytes to every client slot that is connected.
  void SendToAll(const SharedBytes& message);

  // Accept handler for the listener's connection request.
  void HandleConnectionRequest(RequestId request);

  // Closes a client's slot and makes it reusable; the record is the caller's
  // to clear.
  void CloseClientSlot(SlotIndex slot);

  // The client table, indexed by slot; entry 0 belongs to the listener.
  const std::vector<ClientInfo>& Clients() const { return clients_; }
  ClientInfo& Client(SlotIndex slot) { return clients_[slot]; }
  SocketComponent& sockets() { return sockets_; }

 private:
  SocketComponent& sockets_;
  RoomView& view_;
  std::vector<ClientInfo> clients_;
  // The highest client slot handed out since the last reset.
  SlotIndex slots_upper_bound_ = 0;
  // Slots at or below slots_upper_bound_ that are closed, lowest on top.
  std::priority_queue<SlotIndex, std::vector<SlotIndex>, std::greater<>>
      closed_slots_;
};

}  // namespace oxli::host

#endif  // OXLI_HOST_MOD_CHAT_H_
