#ifndef OXLI_TESTS_SUPPORT_RECORDING_ROOM_VIEW_H_
#define OXLI_TESTS_SUPPORT_RECORDING_ROOM_VIEW_H_

#include <string>
#include <vector>

#include "host/room/room_view.h"

namespace oxli::testing {

// Records every room event, in order, and keeps the user list the events
// describe, as a screen would.
class RecordingRoomView final : public host::RoomView {
 public:
  const std::vector<host::RoomEvent>& events() const { return events_; }
  void Clear() { events_.clear(); }

  // The user list after every add and remove so far, in insertion order;
  // seed it with the host's name as the start window does.
  std::vector<std::string>& user_list() { return user_list_; }

 private:
  void Deliver(host::RoomEvent event) override;

  std::vector<host::RoomEvent> events_;
  std::vector<std::string> user_list_;
};

}  // namespace oxli::testing

#endif  // OXLI_TESTS_SUPPORT_RECORDING_ROOM_VIEW_H_
