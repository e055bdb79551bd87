#ifndef OXLI_HOST_ROOM_ROOM_VIEW_H_
#define OXLI_HOST_ROOM_ROOM_VIEW_H_

#include <string>
#include <string_view>

namespace oxli::host {

// One thing the room tells the screen, as a value that can cross threads.
// Texts are the bytes as they came from the wire (the host's own as UTF-8).
struct RoomEvent {
  enum class Kind {
    kConnected,    // text: the remote address
    kJoined,       // nickname
    kLeft,         // nickname
    kMessage,      // nickname, text, from_host
    kUserListAdd,  // nickname: add an entry
    // nickname: the spelling that was added, exactly. The room only removes
    // a spelling it added and decides itself which of the names equal apart
    // from case is shown (PresentNames).
    kUserListRemove,
    kNotice,  // text: the host's own line about the room (a limit that
              // refused a connection, a kick or ban, an answer to the host)
  };
  Kind kind;
  std::string nickname;
  std::string text;
  bool from_host = false;

  static RoomEvent Connected(std::string_view remote_ip) {
    return {Kind::kConnected, {}, std::string(remote_ip)};
  }
  static RoomEvent Joined(std::string_view nickname) {
    return {Kind::kJoined, std::string(nickname), {}};
  }
  static RoomEvent Left(std::string_view nickname) {
    return {Kind::kLeft, std::string(nickname), {}};
  }
  // A chat line as it was relayed; from_host tells the host's own lines from
  // a client's.
  static RoomEvent Message(std::string_view nickname, std::string_view text,
                           bool from_host = false) {
    return {Kind::kMessage, std::string(nickname), std::string(text),
            from_host};
  }
  static RoomEvent UserListAdd(std::string_view name) {
    return {Kind::kUserListAdd, std::string(name), {}};
  }
  static RoomEvent UserListRemove(std::string_view name) {
    return {Kind::kUserListRemove, std::string(name), {}};
  }

  static RoomEvent Notice(std::string_view text) {
    return {Kind::kNotice, {}, std::string(text)};
  }

  friend bool operator==(const RoomEvent&, const RoomEvent&) = default;
};

// How the room tells the screen: one call per event, on the network thread,
// in the order things happened in the room. The event is the view's to keep
// (a view that carries it to another thread moves it).
class RoomView {
 public:
  virtual ~RoomView() = default;

  virtual void Deliver(RoomEvent event) = 0;
};

}  // namespace oxli::host

#endif  // OXLI_HOST_ROOM_ROOM_VIEW_H_
