#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/faults/headless_host.h"
#include "tests/faults/room_client.h"

namespace oxli::faults {
namespace {

constexpr int kRounds = 4;
constexpr int kClientsPerRound = 100;

// The ways a peer can come and go before it has done anything useful.
const std::vector<std::function<void(RoomClient&, const std::string&)>>
    kHitAndRun = {
        [](RoomClient& c, const std::string&) { c.Close(); },
        [](RoomClient& c, const std::string&) { c.Reset(); },
        [](RoomClient& c, const std::string&) { c.HalfClose(); },
        [](RoomClient& c, const std::string& name) {
          c.Send(Wire("CON|" + name));
          c.Reset();
        },
        [](RoomClient& c, const std::string& name) {
          c.Send(Wire("CON|" + name + "#"));
          c.Close();
        },
        [](RoomClient& c, const std::string& name) {
          c.Send(Wire("CON|" + name + "#MSG|" + name + "|half"));
          c.Reset();
        },
};

int CountLines(const std::vector<std::string>& lines,
               const std::function<bool(const std::string&)>& match) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), match));
}

TEST(ConnectionStorm, LeavesNoTraceAndTheRoomCarriesOn) {
  HeadlessHost host;
  ClientNetwork network;
  RoomClient watcher(network, host.port());
  ASSERT_TRUE(watcher.Join("watcher"));
  const int descriptors_before = host.process().OpenDescriptors();

  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::unique_ptr<RoomClient>> storm;
    for (int i = 0; i < kClientsPerRound; ++i) {
      const std::string name =
          "s" + std::to_string(round) + "." + std::to_string(i);
      storm.push_back(std::make_unique<RoomClient>(network, host.port()));
      kHitAndRun[static_cast<std::size_t>(i) % kHitAndRun.size()](*storm.back(),
                                                                  name);
    }
  }

  // The listen queue is first in, first out: once the marker is in, every
  // storm connection the host will ever take has been taken. A reset before
  // that may never reach the host at all; the others must.
  RoomClient marker(network, host.port());
  ASSERT_TRUE(marker.Join("marker"));
  const auto connects = [](const std::string& line) {
    return line.starts_with("> ") && line.ends_with(" connected!");
  };
  const auto leaves = [](const std::string& line) {
    return line.ends_with(" has left the room.");
  };
  // Only a connection that sent bytes is ever in the room; of those, the
  // ones that joined and closed without a reset (the fifth way) certainly
  // reached it.
  constexpr int kJoinAndClose = 4;
  int sure_to_join = 0;
  for (int i = 0; i < kClientsPerRound; ++i) {
    if (static_cast<std::size_t>(i) % kHitAndRun.size() == kJoinAndClose) {
      sure_to_join += kRounds;
    }
  }
  EXPECT_TRUE(host.WaitUntil([&](const std::vector<std::string>& lines) {
    const int connected = CountLines(lines, connects);
    return connected >= sure_to_join + 2 &&
           CountLines(lines, leaves) == connected - 2;
  })) << "connects and leaves do not pair up: "
      << CountLines(host.process().Lines(), connects) << " connects, "
      << CountLines(host.process().Lines(), leaves) << " leaves";

  // No half-sent message was relayed, and every storm client that joined
  // left exactly once.
  RoomClient probe(network, host.port());
  const std::optional<std::string> list = probe.Join("probe");
  ASSERT_TRUE(list);
  // Host first, then by slot, and the storm has shuffled the slots.
  std::vector<std::string> present = UserListNames(*list);
  std::sort(present.begin() + 1, present.end());
  EXPECT_EQ(present,
            (std::vector<std::string>{"host", "marker", "probe", "watcher"}));
  ASSERT_TRUE(watcher.WaitForPiece(Wire("ENT|probe")));
  std::vector<std::string> entered, left;
  for (const RoomClient::Piece& piece : watcher.Pieces()) {
    EXPECT_FALSE(piece.bytes.starts_with("MSG")) << piece.bytes;
    if (piece.bytes.starts_with(Wire("ENT|s")))
      entered.push_back(piece.bytes.substr(4));
    if (piece.bytes.starts_with(Wire("LEA|s")))
      left.push_back(piece.bytes.substr(4));
  }
  std::sort(entered.begin(), entered.end());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(entered, left);
  EXPECT_TRUE(std::adjacent_find(entered.begin(), entered.end()) ==
              entered.end());

  // A descriptor closes once its writer thread has let go of it, a moment
  // after the leave, which on a busy machine or under a memory checker can
  // be seconds.
  const auto deadline = Clock::now() + kPatience;
  while (host.process().OpenDescriptors() != descriptors_before + 2 &&
         Clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(10));
  }
  EXPECT_EQ(host.process().OpenDescriptors(), descriptors_before + 2)
      << "the host holds descriptors of connections that are gone";
  EXPECT_EQ(host.Stop(), 0);
}

}  // namespace
}  // namespace oxli::faults
