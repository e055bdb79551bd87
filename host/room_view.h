#ifndef OXLI_HOST_ROOM_VIEW_H_
#define OXLI_HOST_ROOM_VIEW_H_

#include <string_view>

namespace oxli::host {

// What the room tells the screen. Called on the network thread, in the order
// things happened in the room; texts are the bytes as they came from the
// wire (the host's own as UTF-8), valid during the call only.
class RoomView {
 public:
  virtual ~RoomView() = default;

  virtual void ClientConnected(std::string_view remote_ip) = 0;
  virtual void ClientJoined(std::string_view nickname) = 0;
  virtual void ClientLeft(std::string_view nickname) = 0;

  // A chat line as it was relayed; from_host tells the host's own lines from
  // a client's.
  virtual void ChatMessage(std::string_view nickname, std::string_view text,
                           bool from_host) = 0;

  // The user list: add an entry, or remove the entry spelled exactly name.
  // The room only ever removes a spelling it added, and decides itself which
  // of the names equal apart from case is shown (PresentNames).
  virtual void UserListAdd(std::string_view name) = 0;
  virtual void UserListRemove(std::string_view name) = 0;
};

}  // namespace oxli::host

#endif  // OXLI_HOST_ROOM_VIEW_H_
