// The port's front door against the binary: a connection is not in the room
// until its first bytes say it is a room client, nothing broadcast after it
// connected is lost to it, and every connection counts against its address.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/faults/headless_host.h"
#include "tests/faults/room_client.h"
#include "tests/support/loopback_client.h"

namespace oxli::faults {
namespace {

using std::chrono::milliseconds;

std::vector<std::string> Limits(std::vector<std::string> given) {
  std::vector<std::string> arguments = kNoLimits;
  for (std::size_t i = 0; i + 1 < given.size(); i += 2) {
    const auto at = std::find(arguments.begin(), arguments.end(), given[i]);
    if (at == arguments.end()) {
      arguments.push_back(given[i]);
      arguments.push_back(given[i + 1]);
    } else {
      *(at + 1) = given[i + 1];
    }
  }
  return arguments;
}

long CountLinesWith(const std::vector<std::string>& lines,
                    std::string_view part) {
  return std::count_if(lines.begin(), lines.end(), [part](const auto& line) {
    return line.find(part) != std::string::npos;
  });
}

std::unique_ptr<RoomClient> ClientFrom(ClientNetwork& network,
                                       std::uint16_t port,
                                       const std::string& address) {
  return std::make_unique<RoomClient>(network, port,
                                      RoomClient::Options{.from = address});
}

// A browser's spare connection: opened ahead of need, used for a request
// only after a while. Each waits its own time, side by side.
TEST(UndecidedConnection, SpareConnectionGetsThePageAndLeavesNoTrace) {
  HeadlessHost host({.arguments = Limits({"--join-timeout", "60"})});
  ClientNetwork network;
  RoomClient watcher(network, host.port());
  ASSERT_TRUE(watcher.Join("watcher"));

  const milliseconds kWaits[] = {milliseconds(300), milliseconds(2000),
                                 milliseconds(30000)};
  std::vector<std::future<std::string>> answers;
  for (const milliseconds wait : kWaits) {
    answers.push_back(std::async(std::launch::async, [&host, wait] {
      testing::LoopbackClient spare(host.port());
      std::this_thread::sleep_for(wait);
      spare.Send(
          "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
      return spare.ReadUntil("\r\n", std::chrono::seconds(20));
    }));
  }
  for (std::size_t i = 0; i < answers.size(); ++i) {
    EXPECT_TRUE(answers[i].get().starts_with("HTTP/1.1 200 "))
        << "after " << kWaits[i].count() << " ms";
  }

  // A connect notice would come before the page, a leave when the served
  // connection closed; both would be in the transcript before this join.
  RoomClient marker(network, host.port());
  ASSERT_TRUE(marker.Join("marker"));
  ASSERT_TRUE(host.WaitForLine("marker has joined the room."));
  const std::vector<std::string> lines = host.process().Lines();
  EXPECT_EQ(CountLinesWith(lines, " connected!"), 2);
  EXPECT_EQ(CountLinesWith(lines, "has left the room."), 0);
  ASSERT_TRUE(watcher.WaitForPiece(Wire("ENT|marker")));
  for (const RoomClient::Piece& piece : watcher.Pieces()) {
    EXPECT_FALSE(piece.bytes.starts_with(Wire("LEA|"))) << piece.bytes;
  }
}

// Without a join timeout a client may only listen: it is a room client once
// its wait is over, and gets what was broadcast since it connected.
TEST(UndecidedConnection, ListenOnlyClientGetsEveryBroadcastSinceItConnected) {
  HeadlessHost host({.arguments = Limits({"--undecided-timeout", "0.2"})});
  ClientNetwork network;
  RoomClient listener(network, host.port());
  // Connections are taken in the order they came: once the marker is in,
  // the listener has been accepted.
  RoomClient marker(network, host.port());
  ASSERT_TRUE(marker.Join("marker"));
  host.process().WriteStdin("said while it was silent\n");
  ASSERT_TRUE(listener.WaitForPiece(Wire("MSG|host|said while it was silent")));
  const std::vector<RoomClient::Piece> pieces = listener.Pieces();
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].bytes, Wire("ENT|marker"));
  ASSERT_TRUE(host.WaitForLine("> 127.0.0.1 connected!"));
}

// Undecided and HTTP connections count against an address like room
// clients; other addresses are not touched.
TEST(ConnectionsPerAddress, EveryKindOfConnectionCounts) {
  HeadlessHost host({.arguments = Limits(
                         {"--max-per-address", "3", "--join-timeout", "60"})});
  ClientNetwork network;
  auto silent = ClientFrom(network, host.port(), "127.0.0.2");
  auto page = ClientFrom(network, host.port(), "127.0.0.2");
  auto other_page = ClientFrom(network, host.port(), "127.0.0.2");
  // Requests still under way: HTTP connections, not yet answered.
  page->Send("GET / HTTP/1.1\r\n");
  other_page->Send("GET / HTTP/1.1\r\n");
  auto excess = ClientFrom(network, host.port(), "127.0.0.2");
  EXPECT_TRUE(excess->WaitForClose());
  auto other = ClientFrom(network, host.port(), "127.0.0.3");
  EXPECT_TRUE(other->Join("b"));
  EXPECT_TRUE(host.WaitForLine(
      "Refused a connection from 127.0.0.2: 3 connections from there "
      "already."));
}

TEST(ConnectsPerMinute, PastTheRateConnectionsAreClosedAtOnce) {
  HeadlessHost host({.arguments = Limits({"--max-connects-per-minute", "5"})});
  ClientNetwork network;
  for (int i = 0; i < 5; ++i) {
    auto client = ClientFrom(network, host.port(), "127.0.0.4");
    ASSERT_TRUE(client->Join("n" + std::to_string(i)));
    client->Close();
  }
  std::vector<std::unique_ptr<RoomClient>> refused;
  for (int i = 0; i < 10; ++i) {
    refused.push_back(ClientFrom(network, host.port(), "127.0.0.4"));
  }
  for (const auto& client : refused) EXPECT_TRUE(client->WaitForClose());
  auto other = ClientFrom(network, host.port(), "127.0.0.5");
  ASSERT_TRUE(other->Join("other"));
  ASSERT_TRUE(host.WaitForLine("other has joined the room."));
  const std::vector<std::string> lines = host.process().Lines();
  EXPECT_EQ(CountLinesWith(lines, "Refused a connection from 127.0.0.4"), 1);
  EXPECT_EQ(CountLinesWith(lines, "> 127.0.0.4 connected!"), 5);
}

}  // namespace
}  // namespace oxli::faults
