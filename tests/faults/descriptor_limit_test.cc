/*
 * Fills a host limited to 64 open files with more clients than it can hold, then checks that each
 * was either let in or closed, that later ones are closed at little CPU cost, and that places
 * freed by leavers can be taken again. The clients let in are kept open throughout, because they
 * are what keeps the host full.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/faults/headless_host.h"
#include "tests/faults/room_client.h"

namespace oxli::faults {
namespace {

// Far fewer descriptors than the burst needs, and no way to raise them.
constexpr long kOpenFileLimit = 64;
constexpr int kBurst = 150;
constexpr int kLateArrivals = 100;
// 100 arrivals 20 ms apart stretch the CPU measurement over at least 2 s.
constexpr milliseconds kLateArrivalGap{20};
constexpr int kLeavers = 10;

enum class Outcome { kJoined, kClosed, kHanging };

// A client that sent its join: the host either let it in or closed it.
Outcome WaitForOutcome(RoomClient& client) {
  if (client.WaitFor([](std::string_view p) { return p.starts_with("LST"); })) {
    return Outcome::kJoined;
  }
  // A zero timeout only asks whether the close has been seen by now; a client with neither list
  // nor close counts as hanging.
  return client.WaitForClose(milliseconds(0)) ? Outcome::kClosed
                                              : Outcome::kHanging;
}

// Does not wait for the answer, so a whole burst can be pending at once.
std::unique_ptr<RoomClient> Joining(ClientNetwork& network, std::uint16_t port,
                                    const std::string& nickname) {
  auto client = std::make_unique<RoomClient>(network, port);
  client->Send(Wire("CON|" + nickname + "#"));
  return client;
}

TEST(DescriptorLimit, ExcessConnectionsAreClosedAndAcceptingResumes) {
  HeadlessHost host({.process = {.open_file_limit = kOpenFileLimit}});
  ClientNetwork network;
  RoomClient watcher(network, host.port());
  ASSERT_TRUE(watcher.Join("watcher"));

  std::vector<std::unique_ptr<RoomClient>> joined;
  int closed = 0;
  std::vector<std::unique_ptr<RoomClient>> burst;
  for (int i = 0; i < kBurst; ++i) {
    burst.push_back(Joining(network, host.port(), "b" + std::to_string(i)));
  }
  for (auto& client : burst) {
    const Outcome outcome = WaitForOutcome(*client);
    ASSERT_NE(outcome, Outcome::kHanging) << "a connection was left waiting";
    if (outcome == Outcome::kJoined) {
      joined.push_back(std::move(client));
    } else {
      ++closed;
    }
  }
  EXPECT_GT(closed, 0);
  // The leavers are popped from this vector later, and back() on an empty one is undefined.
  ASSERT_GE(joined.size(), static_cast<std::size_t>(kLeavers));

  // While the host is full, newcomers keep coming; each must be closed
  // without the host spinning on the descriptors it lacks.
  const double cpu_before = host.process().CpuSeconds();
  const Clock::time_point start = Clock::now();
  std::vector<std::unique_ptr<RoomClient>> late;
  for (int i = 0; i < kLateArrivals; ++i) {
    late.push_back(Joining(network, host.port(), "late" + std::to_string(i)));
    std::this_thread::sleep_for(kLateArrivalGap);
  }
  for (auto& client : late) {
    EXPECT_EQ(WaitForOutcome(*client), Outcome::kClosed);
  }
  const double wall =
      std::chrono::duration<double>(Clock::now() - start).count();
  const double cpu = host.process().CpuSeconds() - cpu_before;
  std::printf("host CPU while full: %.3f s over %.3f s (%d refused)\n", cpu,
              wall, kLateArrivals);
  // Over 2 s of wall time this allows 1 s of CPU; one thread spinning throughout would use close
  // to 2 s.
  EXPECT_LT(cpu, 0.5 * wall) << "the host busies itself while out of files";

  // Once some leave, newcomers get in again.
  for (int i = 0; i < kLeavers; ++i) {
    joined.back()->Close();
    joined.pop_back();
  }
  std::size_t seen = 0;
  for (int i = 0; i < kLeavers; ++i) {
    // Each search starts just past the previous hit: a leave found at index 7 makes the next begin
    // at 8, so ten waits need ten separate leaves.
    const auto leave = watcher.WaitFor(
        [](std::string_view p) { return p.starts_with(Wire("LEA|")); },
        kPatience, seen);
    ASSERT_TRUE(leave) << host.process().Stderr();
    seen = *leave + 1;
  }
  for (int i = 0; i < kLeavers; ++i) {
    auto client = Joining(network, host.port(), "again" + std::to_string(i));
    EXPECT_EQ(WaitForOutcome(*client), Outcome::kJoined);
    // Kept open, so the newcomers must all fit at once instead of reusing one freed place.
    joined.push_back(std::move(client));
  }
  EXPECT_EQ(host.Stop(), 0);
}

}  // namespace
}  // namespace oxli::faults
