// The limits of a room open to the network, each against the headless binary
// over real TCP, with loopback addresses standing for different machines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/faults/headless_host.h"
#include "tests/faults/room_client.h"

namespace oxli::faults {
namespace {

using Pieces = std::vector<RoomClient::Piece>;

// Every limit off but the ones given.
std::vector<std::string> Limits(std::vector<std::string> given) {
  std::vector<std::string> arguments = kNoLimits;
  for (std::size_t i = 0; i + 1 < given.size(); i += 2) {
    const auto at = std::find(arguments.begin(), arguments.end(), given[i]);
    *(at + 1) = given[i + 1];
  }
  return arguments;
}

std::unique_ptr<RoomClient> ClientFrom(ClientNetwork& network,
                                       std::uint16_t port,
                                       const std::string& address) {
  return std::make_unique<RoomClient>(network, port,
                                      RoomClient::Options{.from = address});
}

long Count(const Pieces& pieces, std::string_view piece) {
  return std::count_if(pieces.begin(), pieces.end(),
                       [piece](const auto& p) { return p.bytes == piece; });
}

long CountLines(const std::vector<std::string>& lines, std::string_view line) {
  return std::count(lines.begin(), lines.end(), line);
}

TEST(JoinTimeout, SilentConnectionsAreDroppedAndJoinedOnesKept) {
  HeadlessHost host({.arguments = Limits({"--join-timeout", "1"})});
  ClientNetwork network;
  auto watcher = ClientFrom(network, host.port(), "127.0.0.2");
  ASSERT_TRUE(watcher->Join("watcher"));
  auto silent = ClientFrom(network, host.port(), "127.0.0.3");
  auto half_joined = ClientFrom(network, host.port(), "127.0.0.3");
  // Bytes that are no join do not count.
  half_joined->Send(Wire("MSG|x|y#CO"));

  EXPECT_TRUE(silent->WaitForClose());
  EXPECT_TRUE(half_joined->WaitForClose());
  host.process().WriteStdin("still here\n");
  ASSERT_TRUE(watcher->WaitForPiece(Wire("MSG|host|still here")));
  // Each left once, as a leave without a name; the watcher stayed.
  EXPECT_EQ(Count(watcher->Pieces(), Wire("LEA|")), 2);
}

TEST(ConnectionsPerAddress, ExcessIsClosedAndOtherAddressesAreNot) {
  HeadlessHost host({.arguments = Limits({"--max-per-address", "3"})});
  ClientNetwork network;
  std::vector<std::unique_ptr<RoomClient>> clients;
  for (int i = 0; i < 3; ++i) {
    clients.push_back(ClientFrom(network, host.port(), "127.0.0.2"));
    ASSERT_TRUE(clients.back()->Join("a" + std::to_string(i)));
  }
  auto excess = ClientFrom(network, host.port(), "127.0.0.2");
  auto more_excess = ClientFrom(network, host.port(), "127.0.0.2");
  EXPECT_TRUE(excess->WaitForClose());
  EXPECT_TRUE(more_excess->WaitForClose());
  auto other = ClientFrom(network, host.port(), "127.0.0.3");
  EXPECT_TRUE(other->Join("b"));
  ASSERT_TRUE(host.WaitForLine("b has joined the room."));
  EXPECT_EQ(CountLines(host.process().Lines(),
                       "Refused a connection from 127.0.0.2: 3 connections "
                       "from there already."),
            1);
  // The refused never showed as connected.
  EXPECT_EQ(CountLines(host.process().Lines(), "> 127.0.0.2 connected!"), 3);
}

TEST(FloodControl, FlooderIsPacedWhileOthersGoOnAndLosesNothing) {
  constexpr int kLinesPerSecond = 100;
  // Half as much again as the burst allows, so the rest is paced.
  constexpr int kLines = 1500;
  HeadlessHost host({.arguments = Limits(
                         {"--flood-lines", std::to_string(kLinesPerSecond)})});
  ClientNetwork network;
  auto reader = ClientFrom(network, host.port(), "127.0.0.2");
  auto other = ClientFrom(network, host.port(), "127.0.0.3");
  auto flooder = ClientFrom(network, host.port(), "127.0.0.4");
  ASSERT_TRUE(reader->Join("reader"));
  ASSERT_TRUE(other->Join("other"));
  ASSERT_TRUE(flooder->Join("flooder"));

  std::string flood;
  for (int i = 0; i < kLines; ++i) {
    flood += Wire("MSG|flooder|f" + std::to_string(i) + "#");
  }
  const Clock::time_point started = Clock::now();
  flooder->Send(flood);
  ASSERT_TRUE(reader->WaitForPiece(Wire("MSG|flooder|f0")));
  other->Send(Wire("MSG|other|hello#"));
  host.process().WriteStdin("host line\n");
  ASSERT_TRUE(reader->WaitForPiece(Wire("MSG|host|host line")));
  ASSERT_TRUE(reader->WaitForPiece(Wire("MSG|other|hello")));
  const std::string last = Wire("MSG|flooder|f" + std::to_string(kLines - 1));
  ASSERT_TRUE(reader->WaitForPiece(last));
  const double seconds =
      std::chrono::duration<double>(Clock::now() - started).count();

  // The others got through while the flooder was paced: before its last
  // line. And every flood line came, once each, in order.
  const Pieces pieces = reader->Pieces();
  const auto at = [&pieces](std::string_view piece) {
    return std::find_if(pieces.begin(), pieces.end(),
                        [piece](const auto& p) { return p.bytes == piece; }) -
           pieces.begin();
  };
  EXPECT_LT(at(Wire("MSG|other|hello")), at(last));
  EXPECT_LT(at(Wire("MSG|host|host line")), at(last));
  const std::string flood_head = Wire("MSG|flooder|");
  int next = 0;
  for (const RoomClient::Piece& piece : pieces) {
    if (!piece.bytes.starts_with(flood_head)) continue;
    EXPECT_EQ(piece.bytes.substr(flood_head.size()),
              "f" + std::to_string(next));
    ++next;
  }
  EXPECT_EQ(next, kLines);
  std::printf("flood: %d lines at %d a second with a burst of %d: %.2f s\n",
              kLines, kLinesPerSecond, kLinesPerSecond * 10, seconds);
}

// The host's hand from standard input, with every limit at its default.
TEST(HostCommands, KickBanAndWhoFromStandardInput) {
  // Two connections under one name go together.
  HeadlessHost host({.arguments = {"--allow-duplicate-names"}});
  ClientNetwork network;
  auto watcher = ClientFrom(network, host.port(), "127.0.0.2");
  auto bob = ClientFrom(network, host.port(), "127.0.0.3");
  auto other_bob = ClientFrom(network, host.port(), "127.0.0.4");
  auto mallory = ClientFrom(network, host.port(), "127.0.0.5");
  ASSERT_TRUE(watcher->Join("watcher"));
  ASSERT_TRUE(bob->Join("bob"));
  ASSERT_TRUE(other_bob->Join("Bob"));
  ASSERT_TRUE(mallory->Join("mallory"));

  host.process().WriteStdin("/kick bob\n");
  EXPECT_TRUE(host.WaitForLine("Kicked bob: 2 connections closed."));
  EXPECT_TRUE(bob->WaitForClose());
  EXPECT_TRUE(other_bob->WaitForClose());

  host.process().WriteStdin("/ban mallory\n");
  EXPECT_TRUE(
      host.WaitForLine("Banned 127.0.0.5 (mallory): 1 connection closed."));
  EXPECT_TRUE(mallory->WaitForClose());
  auto returning = ClientFrom(network, host.port(), "127.0.0.5");
  EXPECT_TRUE(returning->WaitForClose());
  host.process().WriteStdin("/bans\n/unban 127.0.0.5\n/who\n//slash\n");
  EXPECT_TRUE(host.WaitForLine("Banned: 127.0.0.5"));
  EXPECT_TRUE(host.WaitForLine("Unbanned 127.0.0.5."));
  EXPECT_TRUE(host.WaitForLine("1 in the room besides you:"));
  EXPECT_TRUE(host.WaitForLine("watcher at 127.0.0.2, slot 1"));
  ASSERT_TRUE(watcher->WaitForPiece(Wire("MSG|host|/slash")));
  auto welcome_back = ClientFrom(network, host.port(), "127.0.0.5");
  EXPECT_TRUE(welcome_back->Join("mallory"));

  host.process().WriteStdin("/help\n/nope\n/kick\n");
  EXPECT_TRUE(host.WaitForLine("/help: this list"));
  EXPECT_TRUE(
      host.WaitForLine("Unknown command /nope; /help lists the commands."));
  EXPECT_TRUE(host.WaitForLine(
      "/kick needs a name or an address; /help lists the commands."));

  // The others saw each kicked or banned connection leave once, and no
  // command went out as a chat line.
  host.process().WriteStdin("done\n");
  ASSERT_TRUE(watcher->WaitForPiece(Wire("MSG|host|done")));
  const Pieces seen = watcher->Pieces();
  EXPECT_EQ(Count(seen, Wire("LEA|bob")), 1);
  EXPECT_EQ(Count(seen, Wire("LEA|Bob")), 1);
  EXPECT_EQ(Count(seen, Wire("LEA|mallory")), 1);
  const std::string host_line = Wire("MSG|host|");
  EXPECT_EQ(std::count_if(seen.begin(), seen.end(),
                          [&host_line](const auto& p) {
                            return p.bytes.starts_with(host_line);
                          }),
            2);
}

}  // namespace
}  // namespace oxli::faults
