#ifndef OXLI_TESTS_HOST_WAITING_ROOM_VIEW_H_
#define OXLI_TESTS_HOST_WAITING_ROOM_VIEW_H_

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "host/room/room_view.h"

namespace oxli::testing {

// Records the room events a host raises on its network thread, so that a
// test thread can wait for one with a deadline.
class WaitingRoomView final : public host::RoomView {
 public:
  // Whether the event has been raised, at least times times, by the
  // deadline.
  bool WaitFor(const host::RoomEvent& event, long times = 1,
               std::chrono::milliseconds patience = std::chrono::seconds(10));

  std::vector<host::RoomEvent> events() const;

 private:
  void Deliver(host::RoomEvent event) override;

  mutable std::mutex mutex_;
  std::condition_variable raised_;
  std::vector<host::RoomEvent> events_;
};

}  // namespace oxli::testing

#endif  // OXLI_TESTS_HOST_WAITING_ROOM_VIEW_H_
