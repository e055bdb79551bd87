/*
 * Appends each room event and applies the list changes to user_list_ as they come, where a removal
 * drops the first entry equal but for case and does nothing when there is none.
 */
#include "tests/support/recording_room_view.h"

#include <algorithm>

#include "protocol/display_text.h"

namespace oxli::testing {

void RecordingRoomView::Deliver(host::RoomEvent event) {
  if (event.kind == host::RoomEvent::Kind::kUserListAdd) {
    user_list_.push_back(event.nickname);
  } else if (event.kind == host::RoomEvent::Kind::kUserListRemove) {
    const auto found = std::find_if(
        user_list_.begin(), user_list_.end(), [&](const std::string& entry) {
          return protocol::EqualIgnoringCase(entry, event.nickname);
        });
    if (found != user_list_.end()) user_list_.erase(found);
  }
  events_.push_back(std::move(event));
}

}  // namespace oxli::testing
