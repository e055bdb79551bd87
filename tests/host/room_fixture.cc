/*
 * Sets up a started room on fake sockets with a recording view, and gives the tests their shared
 * shortcuts. The constructor hooks the room up to the sockets before it listens. Join then feeds a
 * CON message through those sockets, and Forget clears both recorders so that a test sees only
 * later traffic.
 */
#include "tests/host/room_fixture.h"

#include "tests/support/wire_notation.h"

namespace oxli::host {

void PrintTo(const RoomEvent& event, std::ostream* out) {
  static constexpr const char* kKinds[] = {
      "Connected", "Joined", "Left", "Said", "ListAdd", "ListRemove"};
  *out << kKinds[static_cast<int>(event.kind)] << "(\"" << event.nickname
       << "\", \"" << event.text << "\"" << (event.from_host ? ", host" : "")
       << ")";
}

}  // namespace oxli::host

namespace oxli::testing {

RoomTest::RoomTest(host::RoomLimits limits)
    : room_(sockets_, view_, limits, [this] { return now_; }) {
  sockets_.SetEvents(room_);
  if (room_.Start(4800, kHost)) ADD_FAILURE() << "the fake refused to listen";
  // The host's entry is put in by hand; the events the tests check only add and remove clients.
  view_.user_list() = {kHost};
}

host::SlotIndex RoomTest::Join(std::string_view nickname,
                               const std::string& address) {
  const host::SlotIndex slot = sockets_.Connect(address);
  EXPECT_GT(slot, 0);
  sockets_.Receive(slot, Wire("CON|") + std::string(nickname) + Wire("#"));
  return slot;
}

void RoomTest::Forget() {
  sockets_.ClearSent();
  view_.Clear();
}

}  // namespace oxli::testing
