// A console that nobody reads, or whose reader went away, never holds up or
// ends the room.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/faults/headless_host.h"
#include "tests/faults/room_client.h"

namespace oxli::faults {
namespace {

using ::testing::UnorderedElementsAre;

// With stdout left unread, both tests judge the room by what its clients receive, not by lines the
// host prints.
HeadlessHost::Options UnreadStdout() {
  HeadlessHost::Options options;
  options.process.read_stdout = false;
  return options;
}

// Many times what a pipe holds, so that an unread console fills it early.
TEST(UnreadConsole, RoomKeepsRelayingAndSigtermEndsIt) {
  // At 200 bytes of padding each, 2000 lines carry 400,000 bytes before any header, against the
  // 65,536 a Linux pipe holds by default.
  constexpr int kLines = 2000;
  HeadlessHost host(UnreadStdout());
  ClientNetwork network;
  RoomClient reader(network, host.port());
  ASSERT_TRUE(reader.Join("reader"));
  RoomClient sender(network, host.port());
  ASSERT_TRUE(sender.Join("sender"));
  const std::string padding(200, '=');
  std::string lines;
  for (int i = 0; i < kLines; ++i) {
    lines += Wire("MSG|sender|" + std::to_string(i) + padding + "#");
  }
  sender.Send(std::move(lines));

  // The last line is awaited before counting, since Pieces() read earlier could miss lines still
  // on their way. The exact count then catches a dropped line that the arrival of the last one
  // would hide.
  EXPECT_TRUE(reader.WaitForPiece(
      Wire("MSG|sender|" + std::to_string(kLines - 1) + padding)));
  const std::string sender_head = Wire("MSG|sender|");
  int relayed = 0;
  for (const RoomClient::Piece& piece : reader.Pieces()) {
    relayed += piece.bytes.starts_with(sender_head);
  }
  EXPECT_EQ(relayed, kLines);

  // Each line read from stdin, not only the first.
  host.process().WriteStdin("one\ntwo\n");
  EXPECT_TRUE(reader.WaitForPiece(Wire("MSG|host|two")));

  RoomClient newcomer(network, host.port());
  // A join after the flood shows that the host still takes connections, and its list that both
  // earlier clients are still in the room.
  const std::optional<std::string> list = newcomer.Join("newcomer");
  ASSERT_TRUE(list);
  EXPECT_THAT(UserListNames(*list),
              UnorderedElementsAre("host", "reader", "sender", "newcomer"));
  EXPECT_EQ(host.Stop(), 0) << host.process().Stderr();
}

TEST(GoneConsole, RoomKeepsServing) {
  HeadlessHost host(UnreadStdout());
  // Closed before the first join, so what the host prints from then on meets a pipe without a
  // reader. Such a write raises SIGPIPE, which by default ends the process, or fails with EPIPE
  // when the signal is ignored.
  host.process().CloseStdout();
  ClientNetwork network;
  RoomClient alice(network, host.port());
  ASSERT_TRUE(alice.Join("alice"));
  RoomClient bob(network, host.port());
  const std::optional<std::string> list = bob.Join("bob");
  ASSERT_TRUE(list);
  EXPECT_THAT(UserListNames(*list),
              UnorderedElementsAre("host", "alice", "bob"));
  alice.Send(Wire("MSG|alice|still here?#"));
  EXPECT_TRUE(bob.WaitForPiece(Wire("MSG|alice|still here?")));
  host.process().WriteStdin("from the host\n");
  EXPECT_TRUE(alice.WaitForPiece(Wire("MSG|host|from the host")));
  EXPECT_EQ(host.Stop(), 0) << host.process().Stderr();
}

}  // namespace
}  // namespace oxli::faults
