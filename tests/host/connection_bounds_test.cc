// A client that sends an endless message, or stops reading, is dropped as if
// it had left, exactly once, without disturbing the others.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "protocol/limits.h"
#include "tests/host/room_fixture.h"
#include "tests/support/wire_notation.h"

namespace oxli::testing {
namespace {

using ::testing::ElementsAre;

constexpr std::size_t kInputLimit = limits::kMaxUnfinishedMessage;
constexpr std::size_t kOutputLimit = limits::kMaxQueuedOutput;

// A chat line from nickname whose piece (without its end) is piece_size long.
std::string ChatLineOfSize(std::string_view nickname, std::size_t piece_size) {
  std::string line = Wire("MSG|") + std::string(nickname) + Wire("|");
  line.resize(piece_size, 'x');
  return line + Wire("#");
}

void ReceiveInChunks(FakeSocketComponent& sockets, host::SlotIndex slot,
                     const std::string& bytes, std::size_t chunk_size) {
  for (std::size_t at = 0; at < bytes.size() &&
                           sockets.State(slot) == host::SocketState::kConnected;
       at += chunk_size) {
    sockets.Receive(slot, std::string_view(bytes).substr(at, chunk_size));
  }
}

TEST_F(RoomTest, MessageAtTheInputLimitIsRelayed) {
  const host::SlotIndex alice = Join("alice");
  const host::SlotIndex bob = Join("bob");
  Forget();
  const std::string line = ChatLineOfSize("bob", kInputLimit);
  ReceiveInChunks(sockets_, bob, line, 4096);
  EXPECT_EQ(sockets_.SentTo(alice), line);
}

TEST_F(RoomTest, UnfinishedMessagePastTheInputLimitIsALeave) {
  for (std::size_t chunk_size : {kInputLimit + 100, std::size_t{4096}}) {
    SCOPED_TRACE(chunk_size);
    const host::SlotIndex alice = Join("alice");
    const host::SlotIndex bob = Join("bob");
    Forget();
    // A whole line first: it is still handled.
    std::string bytes = Wire("MSG|bob|hi#");
    bytes += ChatLineOfSize("bob", kInputLimit + 1);
    bytes.pop_back();
    ReceiveInChunks(sockets_, bob, bytes, chunk_size);

    EXPECT_EQ(sockets_.SentTo(alice), Wire("MSG|bob|hi#LEA|bob#"));
    EXPECT_THAT(view_.events(), ElementsAre(RoomEvent::Message("bob", "hi"),
                                            RoomEvent::Left("bob"),
                                            RoomEvent::UserListRemove("bob")));
    EXPECT_EQ(sockets_.State(bob), host::SocketState::kClosed);
    EXPECT_EQ(sockets_.Connect(), bob);
    room_.Shutdown();
    ASSERT_FALSE(room_.Start(4800, kHost));
    view_.user_list() = {kHost};
  }
}

// Fixture: alice and bob read; slow, on the slot between them, stopped
// reading after it joined.
class OutputLimitTest : public RoomTest {
 protected:
  // Each of alice's lines adds this much to slow's queued output.
  static constexpr std::size_t kPieceSize = 60000;
  static constexpr std::size_t kLinesThatFit = kOutputLimit / (kPieceSize + 1);

  OutputLimitTest() {
    alice_ = Join("alice");
    slow_ = Join("slow");
    bob_ = Join("bob");
    sockets_.StopReading(slow_);
    Forget();
  }

  // Queues lines for slow until the next one would not fit.
  void FillSlowOutput() {
    for (std::size_t i = 0; i < kLinesThatFit; ++i) {
      sockets_.Receive(alice_, ChatLineOfSize("alice", kPieceSize));
      ASSERT_EQ(sockets_.State(slow_), host::SocketState::kConnected);
    }
  }

  host::SlotIndex alice_ = 0;
  host::SlotIndex slow_ = 0;
  host::SlotIndex bob_ = 0;
};

TEST_F(OutputLimitTest, ClientPastTheOutputLimitLeavesAfterTheBroadcast) {
  FillSlowOutput();
  const std::string line = ChatLineOfSize("alice", kPieceSize);
  std::string all_lines;
  for (std::size_t i = 0; i <= kLinesThatFit; ++i) all_lines += line;
  sockets_.Receive(alice_, line);

  // bob, after slow in the walk, still got the line that overflowed slow.
  EXPECT_EQ(sockets_.SentTo(alice_), all_lines + Wire("LEA|slow#"));
  EXPECT_EQ(sockets_.SentTo(bob_), all_lines + Wire("LEA|slow#"));
  EXPECT_EQ(sockets_.SentTo(slow_).size(), kLinesThatFit * line.size());
  EXPECT_EQ(sockets_.State(slow_), host::SocketState::kClosed);
  ASSERT_GE(view_.events().size(), 2u);
  EXPECT_THAT(
      std::vector(view_.events().end() - 2, view_.events().end()),
      ElementsAre(RoomEvent::Left("slow"), RoomEvent::UserListRemove("slow")));
  EXPECT_EQ(std::count(view_.events().begin(), view_.events().end(),
                       RoomEvent::Left("slow")),
            1);

  // The others go on as before.
  Forget();
  sockets_.Receive(bob_, Wire("MSG|bob|still here#"));
  EXPECT_EQ(sockets_.SentTo(alice_), Wire("MSG|bob|still here#"));
}

// slow overflows its own output with a line of its own; what follows in the
// same arrival, whole lines or an endless one, changes nothing: one leave.
TEST_F(OutputLimitTest, OverflowingClientsFurtherBytesAreNotActedOn) {
  const std::string overflowing = ChatLineOfSize("slow", kPieceSize);
  const std::string kRests[] = {
      Wire("MSG|slow|after#"),
      std::string(kInputLimit + 1, 'x'),
  };
  for (const std::string& rest : kRests) {
    SCOPED_TRACE(rest.substr(0, 16));
    FillSlowOutput();
    Forget();
    sockets_.Receive(slow_, overflowing + rest);
    EXPECT_EQ(sockets_.SentTo(alice_), overflowing + Wire("LEA|slow#"));
    EXPECT_THAT(
        view_.events(),
        ElementsAre(
            RoomEvent::Message("slow", std::string(kPieceSize - 9, 'x')),
            RoomEvent::Left("slow"), RoomEvent::UserListRemove("slow")));
    EXPECT_EQ(sockets_.State(slow_), host::SocketState::kClosed);

    // slow comes back and stops reading again for the next round.
    slow_ = Join("slow");
    sockets_.StopReading(slow_);
  }
}

}  // namespace
}  // namespace oxli::testing
