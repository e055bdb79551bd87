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

  // The user list: add an entry, or remove the first entry equal to name
  // apart from case.
  virtual void UserListAdd(std::string_view name) = 0;
  virtual void UserListRemove(std::string_view name) = 0;

  // A line from the host itself about the room: a limit that refused a
  // connection, a kick or ban and the answers to the host's questions.
  // Views without a transcript may ignore it.
  virtual void HostNotice(std::string_view /*text*/) {}
};

}  // namespace oxli::host

#endif  // OXLI_HOST_ROOM_VIEW_H_
