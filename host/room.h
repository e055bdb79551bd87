#ifndef OXLI_HOST_ROOM_H_
#define OXLI_HOST_ROOM_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "host/mod_chat.h"
#include "host/mod_protocol.h"
#include "host/mod_server.h"
#include "host/room_view.h"
#include "host/socket_component.h"

namespace oxli::host {

// The whole room on top of one socket component: receives its events,
// reassembles and dispatches what clients send, and takes the host's own
// requests. Network thread only.
class Room : public SocketEvents {
 public:
  Room(SocketComponent& sockets, RoomView& view);

  // Full reset, then listens; on success the host is in the room under
  // nickname.
  std::error_code Start(std::uint16_t port, std::string nickname);

  // The host's own chat line, sent and shown as given.
  void SendHostLine(std::string_view text);

  // Drops every client without a word and stops listening.
  void Shutdown();

  void OnConnectionRequest(RequestId request) override;
  void OnDataArrival(SlotIndex slot, std::string_view bytes) override;
  void OnClose(SlotIndex slot) override;

  const ModChat& chat() const { return chat_; }
  const ModServer& server() const { return server_; }

 private:
  void Dispatch(SlotIndex slot, std::string_view piece);

  ModServer server_;
  ModChat chat_;
  ModProtocol protocol_;
};

}  // namespace oxli::host

#endif  // OXLI_HOST_ROOM_H_
