/*
 * Appends events to a shared, mutex-guarded record and wakes waiting threads to recount it.
 */
#include "tests/host/waiting_room_view.h"

#include <algorithm>

namespace oxli::testing {

bool WaitingRoomView::WaitFor(const host::RoomEvent& event, long times,
                              std::chrono::milliseconds patience) {
  std::unique_lock lock(mutex_);
  // Counts before sleeping too, so events recorded earlier satisfy it; at the deadline a last
  // count decides.
  return raised_.wait_for(lock, patience, [&] {
    return std::count(events_.begin(), events_.end(), event) >= times;
  });
}

std::vector<host::RoomEvent> WaitingRoomView::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

void WaitingRoomView::Deliver(host::RoomEvent event) {
  {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  // Waiters may want different events, so waking one could miss the right one.
  raised_.notify_all();
}

}  // namespace oxli::testing
