#ifndef OXLI_UI_ROOM_EVENTS_H_
#define OXLI_UI_ROOM_EVENTS_H_

#include <string>
#include <string_view>

#include "host/room_view.h"
#include "ui/mod_general.h"
#include "ui/styled_line.h"

namespace oxli::ui {

// One thing the room told the screen, as a value that can cross threads.
struct RoomEvent {
  enum class Kind {
    kConnected,       // text: the remote address
    kJoined,          // nickname
    kLeft,            // nickname
    kMessage,         // nickname, text, from_host
    kUserListAdd,     // nickname
    kUserListRemove,  // nickname
    kNotice,          // text: the host's own line about the room
  };
  Kind kind;
  std::string nickname;
  std::string text;
  bool from_host = false;

  friend bool operator==(const RoomEvent&, const RoomEvent&) = default;
};

// Writes the transcript line an event stands for; user list events have
// none. Returns whether a line was written.
bool AddTranscriptLine(const RoomEvent& event, const ModGeneral& general,
                       TranscriptSink& transcript);

// A RoomView that turns each call into a RoomEvent for Deliver.
class RoomEventSource : public host::RoomView {
 public:
  void ClientConnected(std::string_view remote_ip) override;
  void ClientJoined(std::string_view nickname) override;
  void ClientLeft(std::string_view nickname) override;
  void ChatMessage(std::string_view nickname, std::string_view text,
                   bool from_host) override;
  void UserListAdd(std::string_view name) override;
  void UserListRemove(std::string_view name) override;
  void HostNotice(std::string_view text) override;

 protected:
  // Called on the network thread.
  virtual void Deliver(RoomEvent event) = 0;
};

}  // namespace oxli::ui

#endif  // OXLI_UI_ROOM_EVENTS_H_
