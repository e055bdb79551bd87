#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/chat_host.h"
#include "tests/faults/headless_host.h"
#include "tests/faults/room_client.h"
#include "tests/soak/relay_log.h"
#include "tests/soak/soak_clients.h"
#include "tests/support/loopback_client.h"
#include "tests/support/wire_notation.h"

namespace oxli::soak {
namespace {

using Clock = std::chrono::steady_clock;
using oxli::testing::Wire;
using std::chrono::milliseconds;
using std::chrono::seconds;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// A sanitized build runs several times slower, so it gets a lighter load.
constexpr int kDefaultClients = kSanitized ? 100 : 300;
constexpr int kDefaultSeconds = kSanitized ? 10 : 20;
constexpr milliseconds kHostLineGap{250};
constexpr int kJoinTimeoutSeconds = 2;
constexpr int kSilentConnections = 5;
// Every this many host lines the host kicks a client that comes and goes.
constexpr int kHostLinesPerKick = 8;
constexpr seconds kSettlePatience{60};
// What the host may keep after everyone left: the tables that never shrink
// (the client table, the slot list, Asio's per-socket state kept for reuse),
// a few KiB a slot, and not more with every connection that came and went.
constexpr std::size_t kHeapAllowanceBase = 256 * 1024;
constexpr std::size_t kHeapAllowancePerClient = 4 * 1024;

long Knob(const char* name, long fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::strtol(value, nullptr, 10) : fallback;
}

std::uint64_t SeedKnob() {
  if (const char* value = std::getenv("OXLI_SOAK_SEED")) {
    return std::strtoull(value, nullptr, 10);
  }
  return std::random_device()();
}

// A field of /proc/self/status, in KiB.
long StatusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field + ":")) {
      return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    }
  }
  return 0;
}

// Bytes the allocator has handed out and not got back, in every arena.
std::size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

bool WaitUntil(const std::function<bool()>& done, Clock::duration patience) {
  const Clock::time_point deadline = Clock::now() + patience;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(50));
  }
  return true;
}

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// Clients join, chat, leave in every way a peer can and come back, for a
// fixed time; then those still there must have read every line relayed while
// they were in, in relay order, once each and intact, and the room must know
// exactly who is present.
TEST(Soak, ClientsComeAndGoAndLoseNothing) {
  const int clients =
      static_cast<int>(Knob("OXLI_SOAK_CLIENTS", kDefaultClients));
  const seconds duration(Knob("OXLI_SOAK_SECONDS", kDefaultSeconds));
  const std::uint64_t seed = SeedKnob();
  std::printf(
      "soak: %d clients for %lld s, seed %llu "
      "(replay with OXLI_SOAK_SEED=%llu)\n",
      clients, static_cast<long long>(duration.count()),
      static_cast<unsigned long long>(seed),
      static_cast<unsigned long long>(seed));

  RelayLog log("host");
  // Clients join at once, all from one address, and chat at a human pace:
  // a short join timeout for the silent connections below, no cap per
  // address nor on its connects a minute, and the flood budget at its
  // default, which they never reach.
  host::RoomLimits limits;
  limits.join_timeout_seconds = kJoinTimeoutSeconds;
  limits.max_per_address = 0;
  limits.max_connects_per_minute = 0;
  host::ChatHost host(log, limits);
  const std::uint16_t port =
      testing::ListenOnUnusedPort([&host](std::uint16_t candidate) {
        return !host.StartListening(candidate, "host");
      });
  ASSERT_NE(port, 0);
  const long idle_kib = StatusKiB("VmRSS");
  const std::size_t idle_heap = HeapInUse();

  Tally tally;
  std::vector<std::string> present;
  {
    SoakClients soak(port, log, clients, seed);
    soak.Start();
    // Connections that never join: the host closes each, once.
    faults::ClientNetwork silent_network;
    std::vector<std::unique_ptr<faults::RoomClient>> silent;
    for (int i = 0; i < kSilentConnections; ++i) {
      silent.push_back(
          std::make_unique<faults::RoomClient>(silent_network, port));
    }
    std::mt19937_64 kick_choice(seed);
    int host_lines = 0;
    for (const Clock::time_point end = Clock::now() + duration;
         Clock::now() < end;) {
      std::this_thread::sleep_for(kHostLineGap);
      ASSERT_TRUE(host.SendHostLine("host line " + std::to_string(host_lines)));
      ++host_lines;
      if (host_lines % kHostLinesPerKick == 0) {
        const std::string picked = soak.PickToKick(kick_choice());
        if (!picked.empty()) host.Kick(picked);
      }
    }
    for (const auto& connection : silent) {
      EXPECT_TRUE(connection->WaitForClose(kSettlePatience))
          << "a connection that never joined is still open";
    }
    soak.StopChurn();
    ASSERT_TRUE(
        WaitUntil([&] { return soak.Unsettled().empty(); }, kSettlePatience))
        << "clients did not settle: " << soak.Unsettled();
    present = soak.Present();

    std::vector<std::string> expected = present;
    expected.push_back("host");
    EXPECT_EQ(Sorted(log.UserList()), Sorted(expected));
    {
      faults::ClientNetwork network;
      faults::RoomClient probe(network, port);
      const std::optional<std::string> list = probe.Join("probe");
      ASSERT_TRUE(list);
      std::vector<std::string> listed = faults::UserListNames(*list);
      EXPECT_EQ(listed.front(), "host");
      expected.push_back("probe");
      EXPECT_EQ(Sorted(listed), Sorted(expected));
    }
    soak.CloseAll();
    EXPECT_TRUE(
        WaitUntil([&] { return log.UserList().size() == 1; }, kSettlePatience))
        << "the host still lists clients that are gone";
    tally = soak.TakeTally();
    tally.legitimate.insert(FingerprintOf(Wire("ENT|probe")));
    tally.legitimate.insert(FingerprintOf(Wire("LEA|probe")));
    tally.legitimate.insert(FingerprintOf(Wire("LEA|")));
    for (int i = 0; i < host_lines; ++i) {
      tally.must_arrive.push_back(
          {FingerprintOf(Wire("MSG|host|host line " + std::to_string(i)))});
      tally.legitimate.insert(tally.must_arrive.back().front());
    }
  }

  for (const std::string& failure : tally.failures) ADD_FAILURE() << failure;
  EXPECT_TRUE(log.Repeated().empty()) << "the host relayed a message twice";
  std::size_t stray = 0;
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (!tally.legitimate.contains(*log.At(i))) ++stray;
  }
  EXPECT_EQ(stray, 0u) << "relayed messages that no client sent whole";
  std::size_t lost = 0;
  for (const std::vector<Fingerprint>& lines : tally.must_arrive) {
    std::size_t previous = 0;
    for (const Fingerprint line : lines) {
      const std::optional<std::size_t> at = log.Find(line);
      if (!at || *at < previous) ++lost;
      if (at) previous = *at;
    }
  }
  EXPECT_EQ(lost, 0u) << "lines of clients that behaved were lost or reordered";
  EXPECT_GT(tally.kicks, 0u) << "no kick happened to test";

  std::printf(
      "soak: %llu connections, %llu lines sent, %zu messages relayed, "
      "%llu deliveries checked; ends: %llu plain, %llu reset, %llu half-close, "
      "%llu mid-message, %llu kicked; %zu present at the end; lost %zu\n",
      static_cast<unsigned long long>(tally.incarnations),
      static_cast<unsigned long long>(tally.lines_sent), log.size(),
      static_cast<unsigned long long>(tally.deliveries),
      static_cast<unsigned long long>(tally.plain_closes),
      static_cast<unsigned long long>(tally.resets),
      static_cast<unsigned long long>(tally.half_closes),
      static_cast<unsigned long long>(tally.closes_mid_message),
      static_cast<unsigned long long>(tally.kicks), present.size(), lost);

  tally = Tally();
  log.Forget();
  std::printf(
      "soak: resident memory idle %ld KiB, peak %ld KiB, after %ld KiB\n",
      idle_kib, StatusKiB("VmHWM"), StatusKiB("VmRSS"));
  // A sanitizer's allocator keeps freed memory on purpose and does not
  // report it the usual way.
  if (!kSanitized) {
    const std::size_t after_heap = HeapInUse();
    std::printf("soak: heap in use idle %zu KiB, after %zu KiB\n",
                idle_heap / 1024, after_heap / 1024);
    EXPECT_LT(after_heap,
              idle_heap + kHeapAllowanceBase +
                  kHeapAllowancePerClient * static_cast<std::size_t>(clients))
        << "memory did not return near its idle figure";
  }
}

}  // namespace
}  // namespace oxli::soak
