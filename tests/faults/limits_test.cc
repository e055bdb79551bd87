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
#include "tests/support/browser_client.h"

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
  // The one that sent bytes left once, as a leave without a name; the
  // silent one was never in the room and leaves no trace. The watcher stayed.
  EXPECT_EQ(Count(watcher->Pieces(), Wire("LEA|")), 1);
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

// A client paused for a long time past its byte budget: one line of this many
// bytes at 1000 a second, with 10000 saved up, waits about 50 s.
constexpr std::size_t kLongPauseLine = 60000;

std::string LineOfSize(const std::string& name, std::size_t size) {
  std::string line = Wire("MSG|" + name + "|" + name + " ");
  line.resize(size - 1, 'x');
  return line + Wire("#");
}

// A flood past the client's budget is paced, however it comes: from a raw
// client or a browser, each line a WebSocket message.
class FloodControl : public ::testing::TestWithParam<bool> {};

TEST_P(FloodControl, FlooderIsPacedWhileOthersGoOnAndLosesNothing) {
  const bool from_browser = GetParam();
  constexpr int kLinesPerSecond = 100;
  // Half as much again as the burst allows, so the rest is paced.
  constexpr int kLines = 1500;
  HeadlessHost host({.arguments = Limits(
                         {"--flood-lines", std::to_string(kLinesPerSecond)})});
  ClientNetwork network;
  auto reader = ClientFrom(network, host.port(), "127.0.0.2");
  auto other = ClientFrom(network, host.port(), "127.0.0.3");
  ASSERT_TRUE(reader->Join("reader"));
  ASSERT_TRUE(other->Join("other"));
  std::unique_ptr<RoomClient> raw;
  std::unique_ptr<testing::BrowserClient> browser;
  if (from_browser) {
    browser = std::make_unique<testing::BrowserClient>(host.port());
    browser->Send(Wire("CON|flooder#"));
    ASSERT_TRUE(reader->WaitForPiece(Wire("ENT|flooder")));
  } else {
    raw = ClientFrom(network, host.port(), "127.0.0.4");
    ASSERT_TRUE(raw->Join("flooder"));
  }

  std::vector<std::string> flood;
  for (int i = 0; i < kLines; ++i) {
    flood.push_back(Wire("MSG|flooder|f" + std::to_string(i) + "#"));
  }
  const Clock::time_point started = Clock::now();
  if (from_browser) {
    for (const std::string& line : flood) browser->Send(line);
  } else {
    std::string bytes;
    for (const std::string& line : flood) bytes += line;
    raw->Send(bytes);
  }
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

// Past the budget by a long way, what the flooder sends next waits, while
// the others go on.
TEST_P(FloodControl, WhatFollowsALineFarPastTheBudgetWaits) {
  const bool from_browser = GetParam();
  HeadlessHost host({.arguments = Limits({"--flood-bytes", "1000"})});
  ClientNetwork network;
  auto reader = ClientFrom(network, host.port(), "127.0.0.2");
  auto other = ClientFrom(network, host.port(), "127.0.0.3");
  ASSERT_TRUE(reader->Join("reader"));
  ASSERT_TRUE(other->Join("other"));
  const std::string line = LineOfSize("flooder", kLongPauseLine);
  const std::string after = Wire("MSG|flooder|after#");
  std::unique_ptr<RoomClient> raw;
  std::unique_ptr<testing::BrowserClient> browser;
  if (from_browser) {
    browser = std::make_unique<testing::BrowserClient>(host.port());
    browser->Send(Wire("CON|flooder#"));
    ASSERT_TRUE(reader->WaitForPiece(Wire("ENT|flooder")));
    browser->Send(line);
    browser->Send(after);
  } else {
    raw = ClientFrom(network, host.port(), "127.0.0.4");
    ASSERT_TRUE(raw->Join("flooder"));
    raw->Send(line + after);
  }
  ASSERT_TRUE(reader->WaitForPiece(line.substr(0, line.size() - 1)));
  other->Send(Wire("MSG|other|hello#"));
  ASSERT_TRUE(reader->WaitForPiece(Wire("MSG|other|hello")));
  for (const RoomClient::Piece& piece : reader->Pieces()) {
    EXPECT_NE(piece.bytes, after.substr(0, after.size() - 1));
  }
}

INSTANTIATE_TEST_SUITE_P(RawAndBrowser, FloodControl, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "FromABrowser"
                                              : "FromARawClient";
                         });

// A browser's frames that carry nothing for the room count against its
// budget all the same: past it, its next line waits while the others go on.
TEST(BrowserFloodControl, PingsAndEmptyMessagesCountAgainstTheBudget) {
  for (const bool pings : {true, false}) {
    SCOPED_TRACE(pings ? "pings" : "empty messages");
    // Ten messages saved up: the join, a line and twenty frames are twelve
    // seconds past it.
    HeadlessHost host({.arguments = Limits({"--flood-lines", "1"})});
    ClientNetwork network;
    auto reader = ClientFrom(network, host.port(), "127.0.0.2");
    auto other = ClientFrom(network, host.port(), "127.0.0.3");
    ASSERT_TRUE(reader->Join("reader"));
    ASSERT_TRUE(other->Join("other"));
    testing::BrowserClient browser(host.port());
    browser.Send(Wire("CON|browser#"));
    // The frames and the line after them reach the host together, so the
    // line is read at once unless the frames paused the browser.
    browser.Cork(true);
    browser.Send(Wire("MSG|browser|before#"));
    for (int i = 0; i < 20; ++i) {
      if (pings) {
        browser.Ping();
      } else {
        browser.Send("");
      }
    }
    browser.Send(Wire("MSG|browser|after#"));
    browser.Cork(false);
    ASSERT_TRUE(reader->WaitForPiece(Wire("MSG|browser|before")));
    other->Send(Wire("MSG|other|hello#"));
    ASSERT_TRUE(reader->WaitForPiece(Wire("MSG|other|hello")));
    for (const RoomClient::Piece& piece : reader->Pieces()) {
      EXPECT_NE(piece.bytes, Wire("MSG|browser|after"));
    }
  }
}

TEST(ReadPauses, SlotOfAPausedClientThatWasKickedIsReadAgain) {
  HeadlessHost host({.arguments = Limits({"--flood-bytes", "1000"})});
  ClientNetwork network;
  auto watcher = ClientFrom(network, host.port(), "127.0.0.2");
  auto paused = ClientFrom(network, host.port(), "127.0.0.3");
  ASSERT_TRUE(watcher->Join("watcher"));
  ASSERT_TRUE(paused->Join("paused"));
  const std::string line = LineOfSize("paused", kLongPauseLine);
  paused->Send(line);
  ASSERT_TRUE(watcher->WaitForPiece(line.substr(0, line.size() - 1)));

  host.process().WriteStdin("/kick paused\n");
  ASSERT_TRUE(paused->WaitForClose());
  // The newcomer gets the paused client's slot, and is read at once.
  auto newcomer = ClientFrom(network, host.port(), "127.0.0.4");
  ASSERT_TRUE(newcomer->Join("newcomer"));
  host.process().WriteStdin("/who\n");
  EXPECT_TRUE(host.WaitForLine("newcomer at 127.0.0.4, slot 2"));
  newcomer->Send(Wire("MSG|newcomer|hello#"));
  EXPECT_TRUE(watcher->WaitForPiece(Wire("MSG|newcomer|hello")));
}

TEST(ReadPauses, AShorterPauseIsNotHeldUpByALongerOne) {
  HeadlessHost host({.arguments = Limits({"--flood-bytes", "1000"})});
  ClientNetwork network;
  auto reader = ClientFrom(network, host.port(), "127.0.0.2");
  auto long_paused = ClientFrom(network, host.port(), "127.0.0.3");
  auto short_paused = ClientFrom(network, host.port(), "127.0.0.4");
  ASSERT_TRUE(reader->Join("reader"));
  ASSERT_TRUE(long_paused->Join("long"));
  ASSERT_TRUE(short_paused->Join("short"));
  const std::string long_line = LineOfSize("long", kLongPauseLine);
  long_paused->Send(long_line + Wire("MSG|long|after#"));
  ASSERT_TRUE(reader->WaitForPiece(long_line.substr(0, long_line.size() - 1)));
  // A second past the burst.
  const std::string short_line = LineOfSize("short", 11000);
  short_paused->Send(short_line + Wire("MSG|short|after#"));

  // Its pause ends long before the other's, which is still on.
  ASSERT_TRUE(reader->WaitForPiece(Wire("MSG|short|after"), seconds(20)));
  for (const RoomClient::Piece& piece : reader->Pieces()) {
    EXPECT_NE(piece.bytes, Wire("MSG|long|after"));
  }
}

// Ten clients from one address, each sending its whole burst at the same
// moment: the room relays it all at its own rate, so every reader that keeps
// up with that rate, a slow one included, stays, and every line reaches every
// reader.
TEST(RoomBudget, TenBurstsAtOnceDropNoReaderAndLoseNothing) {
  constexpr int kSenders = 10;
  // Within each sender's burst of 100 lines and 163,840 bytes, its join
  // included.
  constexpr int kLines = 99;
  constexpr std::size_t kLineSize = 1650;
  HeadlessHost host({.arguments = {"--max-per-address", "20"}});
  ClientNetwork network;
  std::vector<std::unique_ptr<RoomClient>> clients;
  // Twice the room's default rate, with little kept in the kernel.
  clients.push_back(std::make_unique<RoomClient>(
      network, host.port(),
      RoomClient::Options{.from = "127.0.0.3",
                          .receive_buffer = 4096,
                          .read_rate = 96 * 1024}));
  ASSERT_TRUE(clients.back()->Join("slow reader"));
  for (int i = 0; i < kSenders; ++i) {
    clients.push_back(ClientFrom(network, host.port(), "127.0.0.2"));
    ASSERT_TRUE(clients.back()->Join("s" + std::to_string(i)));
  }
  const auto line = [](int sender, int number) {
    const std::string name = "s" + std::to_string(sender);
    std::string piece =
        Wire("MSG|" + name + "|" + name + "-" + std::to_string(number) + " ");
    piece.resize(kLineSize - 1, 'x');
    return piece;
  };
  for (int i = 0; i < kSenders; ++i) {
    std::string burst;
    for (int n = 0; n < kLines; ++n) burst += line(i, n) + Wire("#");
    clients[static_cast<std::size_t>(i) + 1]->Send(std::move(burst));
  }

  for (const auto& client : clients) {
    for (int i = 0; i < kSenders; ++i) {
      ASSERT_TRUE(client->WaitFor(
          [&](std::string_view piece) { return piece == line(i, kLines - 1); },
          seconds(90)));
    }
    std::vector<int> next(kSenders, 0);
    for (const RoomClient::Piece& piece : client->Pieces()) {
      EXPECT_FALSE(piece.bytes.starts_with(Wire("LEA|")));
      for (int i = 0; i < kSenders; ++i) {
        if (piece.bytes.starts_with(Wire("MSG|s" + std::to_string(i) + "|"))) {
          EXPECT_EQ(piece.bytes, line(i, next[i]++));
        }
      }
    }
    EXPECT_EQ(next, std::vector<int>(kSenders, kLines));
  }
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
  returning->Send(Wire("CON|mallory#"));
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

TEST(HostCommands, BanOfAnIpv6AddressClosesAndRefusesItAlone) {
  HeadlessHost host({.arguments = {}});
  ClientNetwork network;
  auto watcher = ClientFrom(network, host.port(), "127.0.0.1");
  auto six = ClientFrom(network, host.port(), "::1");
  ASSERT_TRUE(watcher->Join("watcher"));
  ASSERT_TRUE(six->Join("six"));
  ASSERT_TRUE(host.WaitForLine("> ::1 connected!"));

  host.process().WriteStdin("/ban ::1\n");
  ASSERT_TRUE(host.WaitForLine("Banned ::1: 1 connection closed."));
  EXPECT_TRUE(six->WaitForClose());
  auto returning = ClientFrom(network, host.port(), "::1");
  returning->Send(Wire("CON|six#"));
  EXPECT_TRUE(returning->WaitForClose());
  EXPECT_TRUE(host.WaitForLine("Refused a connection from ::1: banned."));
  // IPv4 loopback is another address.
  auto four = ClientFrom(network, host.port(), "127.0.0.1");
  EXPECT_TRUE(four->Join("four"));

  host.process().WriteStdin("/unban ::1\n");
  EXPECT_TRUE(host.WaitForLine("Unbanned ::1."));
  auto back = ClientFrom(network, host.port(), "::1");
  EXPECT_TRUE(back->Join("six"));
  EXPECT_EQ(Count(watcher->Pieces(), Wire("LEA|six")), 1);
}

}  // namespace
}  // namespace oxli::faults
