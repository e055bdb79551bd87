// The limits of a room open to the network, against the fake socket
// component and a clock moved by hand: silent connections, connections per
// address, flood pacing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/host/room_fixture.h"
#include "tests/support/wire_notation.h"

namespace oxli::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class LimitedRoomTest : public RoomTest {
 protected:
  static constexpr host::RoomLimits kLimits{.join_timeout_seconds = 60,
                                            .max_per_address = 3,
                                            .flood_lines = 10,
                                            .flood_bytes = 1000};

  LimitedRoomTest() : RoomTest(kLimits) {}

  host::SlotIndex JoinFrom(std::string_view nickname,
                           const std::string& address) {
    const host::SlotIndex slot = sockets_.Connect(address);
    EXPECT_GT(slot, 0);
    sockets_.Receive(slot, Wire("CON|") + std::string(nickname) + Wire("#"));
    return slot;
  }
};

TEST_F(LimitedRoomTest, SilentConnectionLeavesAtItsDeadlineAndJoinedOnesStay) {
  const host::SlotIndex joined = JoinFrom("alice", "127.0.0.2");
  const host::SlotIndex early = sockets_.Connect("127.0.0.3");
  now_ += seconds(30);
  const host::SlotIndex late = sockets_.Connect("127.0.0.4");
  // Joining late in its minute still counts.
  const host::SlotIndex joined_late = sockets_.Connect("127.0.0.5");
  now_ += seconds(29);
  sockets_.Receive(joined_late, Wire("CON|bob#"));
  Forget();

  now_ += seconds(1);
  room_.Sweep();
  EXPECT_EQ(sockets_.State(early), host::SocketState::kClosed);
  EXPECT_EQ(sockets_.State(late), host::SocketState::kConnected);
  EXPECT_EQ(sockets_.SentTo(joined), Wire("LEA|#"));
  EXPECT_THAT(view_.events(), ElementsAre(Left("")));

  now_ += seconds(30);
  room_.Sweep();
  room_.Sweep();
  EXPECT_EQ(sockets_.State(late), host::SocketState::kClosed);
  EXPECT_EQ(sockets_.State(joined), host::SocketState::kConnected);
  EXPECT_EQ(sockets_.State(joined_late), host::SocketState::kConnected);
  // Each leaves once, however often the sweep comes by.
  EXPECT_EQ(sockets_.SentTo(joined), Wire("LEA|#LEA|#"));
}

TEST_F(RoomTest, WithoutAJoinTimeoutSilentConnectionsStay) {
  const host::SlotIndex silent = sockets_.Connect();
  now_ += std::chrono::hours(24);
  room_.Sweep();
  EXPECT_EQ(sockets_.State(silent), host::SocketState::kConnected);
}

TEST_F(LimitedRoomTest, AddressAtItsCapIsRefusedAndOthersAreNot) {
  for (int i = 0; i < 3; ++i) JoinFrom("a" + std::to_string(i), "127.0.0.2");
  Forget();
  EXPECT_EQ(sockets_.Connect("127.0.0.2"), 0);
  EXPECT_EQ(sockets_.Connect("127.0.0.2"), 0);
  const host::SlotIndex other = sockets_.Connect("127.0.0.3");
  EXPECT_GT(other, 0);
  // Refusals are named once a minute per address, nothing else is shown.
  EXPECT_THAT(view_.events(),
              ElementsAre(Notice("Refused a connection from 127.0.0.2: 3 "
                                 "connections from there already."),
                          Connected("127.0.0.3")));
  EXPECT_THAT(sockets_.SentTo(1), IsEmpty());

  // A connection that goes makes room for the next from its address.
  sockets_.PeerClose(1);
  JoinFrom("again", "127.0.0.2");
  EXPECT_EQ(sockets_.Connect("127.0.0.2"), 0);

  Forget();
  now_ += seconds(59);
  room_.Sweep();
  EXPECT_EQ(sockets_.Connect("127.0.0.2"), 0);
  EXPECT_THAT(view_.events(), IsEmpty());
  now_ += seconds(1);
  room_.Sweep();
  Forget();
  EXPECT_EQ(sockets_.Connect("127.0.0.2"), 0);
  EXPECT_THAT(view_.events(),
              ElementsAre(Notice("Refused a connection from 127.0.0.2: 3 "
                                 "connections from there already.")));
}

// What one arrival is charged: whole messages acted on and bytes read. Past
// the burst (ten seconds' worth) reading pauses until the budget is back
// within it; what arrived is all relayed.
TEST_F(LimitedRoomTest, ClientPastItsBudgetIsPausedAndLosesNothing) {
  struct Case {
    const char* name;
    int lines;
    std::size_t text_size;
    milliseconds pause;
  };
  const Case cases[] = {
      {"within both budgets", 100, 1, milliseconds(0)},
      // 101 lines at 10 a second: 100 ms past ten seconds' worth.
      {"one line past the burst", 101, 1, milliseconds(100)},
      // 25 lines of 500 bytes: 12.5 s worth of bytes at 1000 a second.
      {"bytes past the burst", 25, 500 - 8, milliseconds(2500)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const host::SlotIndex reader = Join("reader");
    const host::SlotIndex flooder = Join("fl");
    // The join is paid off by then.
    now_ += seconds(10);
    Forget();
    std::string bytes;
    for (int i = 0; i < c.lines; ++i) {
      bytes += Wire("MSG|fl|") + std::string(c.text_size, 'x') + Wire("#");
    }
    sockets_.Receive(flooder, bytes);
    EXPECT_EQ(sockets_.paused_for(flooder), c.pause);
    EXPECT_EQ(sockets_.SentTo(reader), bytes);
    sockets_.PeerClose(flooder);
    sockets_.PeerClose(reader);
    now_ += std::chrono::minutes(1);
  }
}

TEST_F(LimitedRoomTest, BudgetRefillsWithTime) {
  const host::SlotIndex client = Join("c");
  now_ += seconds(10);
  const std::string line = Wire("MSG|c|x#");
  for (int i = 0; i < 100; ++i) sockets_.Receive(client, line);
  EXPECT_EQ(sockets_.paused_for(client), milliseconds(0));
  sockets_.Receive(client, line);
  EXPECT_EQ(sockets_.paused_for(client), milliseconds(100));
  // A second later ten lines' worth is back, less the tenth of a second
  // that was overspent.
  now_ += seconds(1);
  for (int i = 0; i < 9; ++i) {
    sockets_.Receive(client, line);
    EXPECT_EQ(sockets_.paused_for(client), milliseconds(0));
  }
  sockets_.Receive(client, line);
  EXPECT_EQ(sockets_.paused_for(client), milliseconds(100));
}

}  // namespace
}  // namespace oxli::testing
