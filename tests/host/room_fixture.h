#ifndef OXLI_TESTS_HOST_ROOM_FIXTURE_H_
#define OXLI_TESTS_HOST_ROOM_FIXTURE_H_

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

#include "host/room/room.h"
#include "tests/support/fake_socket_component.h"
#include "tests/support/recording_room_view.h"

namespace oxli::host {
// Readable failure messages for event lists.
void PrintTo(const RoomEvent& event, std::ostream* out);
}  // namespace oxli::host

namespace oxli::testing {

using host::RoomEvent;

// A room started by "host" on the fake socket component.
class RoomTest : public ::testing::Test {
 protected:
  static constexpr const char* kHost = "host";

  // Limits none unless a test asks for them: most tests are about other
  // things, and a limit would cut them short.
  explicit RoomTest(host::RoomLimits limits = host::RoomLimits::None());

  // A client connects from address and joins; returns its slot.
  host::SlotIndex Join(std::string_view nickname,
                       const std::string& address = "127.0.0.1");

  // Forgets what every slot was sent and which events were raised so far.
  void Forget();

  FakeSocketComponent sockets_;
  RecordingRoomView view_;
  // The room's clock; tests move it on by hand.
  host::Room::Clock::time_point now_ =
      host::Room::Clock::time_point{} + std::chrono::hours(1);
  host::Room room_;
};

// The same room letting joined clients share a name, as one started with
// --allow-duplicate-names does.
class SharedNamesRoomTest : public RoomTest {
 protected:
  SharedNamesRoomTest() : RoomTest(SharedNames()) {}

  static host::RoomLimits SharedNames() {
    host::RoomLimits limits = host::RoomLimits::None();
    limits.allow_duplicate_names = true;
    return limits;
  }
};

}  // namespace oxli::testing

#endif  // OXLI_TESTS_HOST_ROOM_FIXTURE_H_
