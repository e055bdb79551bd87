// Which slot a connection gets, and what happens when none can be given.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "protocol/limits.h"
#include "tests/host/room_fixture.h"
#include "tests/support/wire_notation.h"

namespace oxli::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST_F(RoomTest, FirstClientTakesSlotOneAndTheTableGrowsToIt) {
  // Slot 0 is not handed to a client, so a bound of 0 means an empty table and a result of 0 from
  // Connect means no slot was given.
  EXPECT_EQ(room_.chat().ClientsUpperBound(), 0);
  EXPECT_EQ(sockets_.Connect("192.0.2.1"), 1);
  EXPECT_EQ(room_.chat().ClientsUpperBound(), 1);
  EXPECT_EQ(room_.chat().Clients()[1].RemoteIP(), "192.0.2.1");
}

TEST_F(RoomTest, LowestClosedSlotIsReusedFirst) {
  for (host::SlotIndex expected = 1; expected <= 5; ++expected) {
    ASSERT_EQ(sockets_.Connect(), expected);
  }
  // The closing order 4, 2, 3 differs from the expected reuse order 2, 3, 4, so reuse by time of
  // closing, oldest or newest first, would fail here.
  sockets_.PeerClose(4);
  sockets_.PeerClose(2);
  sockets_.PeerClose(3);
  EXPECT_EQ(sockets_.Connect(), 2);
  EXPECT_EQ(sockets_.Connect(), 3);
  EXPECT_EQ(sockets_.Connect(), 4);
  // With the gaps filled, slots 1 to 5 are taken and the table has to grow by one.
  EXPECT_EQ(sockets_.Connect(), 6);
  EXPECT_EQ(room_.chat().ClientsUpperBound(), 6);
}

TEST_F(RoomTest, ReusedSlotStartsWithACleanRecord) {
  const host::SlotIndex alice = Join("alice");
  // Without the end mark the piece stays in the connection's buffer as unfinished input.
  sockets_.Receive(alice, Wire("MSG|alice|unfinished"));
  sockets_.PeerClose(alice);
  ASSERT_EQ(sockets_.Connect("192.0.2.2"), alice);
  const host::ClientInfo& record = room_.chat().Clients()[alice];
  EXPECT_EQ(record.RemoteIP(), "192.0.2.2");
  EXPECT_FALSE(record.joined());
  EXPECT_EQ(record.Buffer.unfinished_size(), 0u);
  // What the leaver left unfinished does not prefix the newcomer's bytes.
  Forget();
  // With the old bytes kept, this would arrive as the tail of alice's chat line and no join would
  // be seen.
  sockets_.Receive(alice, Wire("CON|bob#"));
  EXPECT_THAT(view_.events(), Contains(RoomEvent::Joined("bob")));
}

TEST_F(RoomTest, AfterShutdownAndRestartTheNextClientTakesSlotOneAgain) {
  sockets_.Connect();
  sockets_.Connect();
  sockets_.Connect();
  room_.Shutdown();
  EXPECT_EQ(room_.chat().ClientsUpperBound(), 0);
  // Start returns a value that tests false on success, hence ASSERT_FALSE.
  ASSERT_FALSE(room_.Start(4800, "host"));
  EXPECT_EQ(sockets_.Connect(), 1);
  EXPECT_EQ(room_.chat().ClientsUpperBound(), 1);
}

TEST_F(RoomTest, ConnectionWithNoSlotLeftIsClosedAtOnce) {
  // The checks below need a full table, so a wrong slot here stops the test.
  for (host::SlotIndex slot = 1; slot <= limits::kMaxClientSlot; ++slot) {
    ASSERT_EQ(sockets_.Connect(), slot);
  }
  Forget();
  EXPECT_EQ(sockets_.Connect(), 0);
  EXPECT_EQ(sockets_.rejected(), 1);
  EXPECT_THAT(view_.events(), IsEmpty());
  EXPECT_EQ(room_.chat().ClientsUpperBound(), limits::kMaxClientSlot);

  // A slot that frees up is handed out again.
  sockets_.PeerClose(500);
  // Slot 500 is the only free one, so the first connection takes it and the second is refused,
  // which brings the rejected count from 1 to 2.
  EXPECT_EQ(sockets_.Connect(), 500);
  EXPECT_EQ(sockets_.Connect(), 0);
  EXPECT_EQ(sockets_.rejected(), 2);
}

TEST_F(RoomTest, FailedAcceptShowsNothingAndKeepsTheSlotFree) {
  sockets_.FailNextAccept();
  EXPECT_EQ(sockets_.Connect(), 0);
  EXPECT_THAT(view_.events(), IsEmpty());
  // The planted failure applies to one accept. Getting slot 1 now shows that the failed attempt
  // did not use it up.
  EXPECT_EQ(sockets_.Connect(), 1);
  EXPECT_THAT(view_.events(), ElementsAre(RoomEvent::Connected("127.0.0.1")));
}

}  // namespace
}  // namespace oxli::testing
