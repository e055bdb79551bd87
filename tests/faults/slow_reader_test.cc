#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/faults/headless_host.h"
#include "tests/faults/room_client.h"

namespace oxli::faults {
namespace {

using std::chrono::duration_cast;
using std::chrono::microseconds;
using std::chrono::nanoseconds;

constexpr std::size_t kLinesPerBurst = 32;
constexpr std::size_t kPadding = 8 * 1024;
// Well past what the host may queue for one client plus what the kernel
// buffers on the way, so the sleeper must be dropped long before.
constexpr std::size_t kMaxBursts = 400;
constexpr std::size_t kBurstsAfterDrop = 4;

// seq:sent-at:padding, so a reader can tell order, loss and latency.
std::string FloodText(std::size_t seq) {
  const auto sent = duration_cast<nanoseconds>(Clock::now().time_since_epoch());
  return std::to_string(seq) + ":" + std::to_string(sent.count()) + ":" +
         std::string(kPadding, static_cast<char>('a' + seq % 26));
}

struct Latency {
  microseconds p50, p99, max;
};

// Checks that the reader got every flood line once, in order and intact, and
// measures how long each took from the flooder's send.
Latency CheckFlood(const RoomClient& reader, std::size_t lines) {
  const std::string flood_head = Wire("MSG|flooder|");
  std::vector<microseconds> delays;
  std::size_t next = 0;
  for (const RoomClient::Piece& piece : reader.Pieces()) {
    if (!piece.bytes.starts_with(flood_head)) continue;
    const std::string_view text =
        std::string_view(piece.bytes).substr(flood_head.size());
    const std::size_t seq_end = text.find(':');
    const std::size_t sent_end = text.find(':', seq_end + 1);
    EXPECT_EQ(text.substr(0, seq_end), std::to_string(next));
    EXPECT_EQ(text.substr(sent_end + 1),
              std::string(kPadding, static_cast<char>('a' + next % 26)));
    const nanoseconds sent(
        std::stoll(std::string(text.substr(seq_end + 1, sent_end))));
    delays.push_back(
        duration_cast<microseconds>(piece.arrived.time_since_epoch() - sent));
    ++next;
  }
  EXPECT_EQ(next, lines);
  if (delays.empty()) return {};
  std::sort(delays.begin(), delays.end());
  return {delays[delays.size() / 2], delays[delays.size() * 99 / 100],
          delays.back()};
}

TEST(SlowReader, IsDroppedWhileOthersReceiveTheWholeFlood) {
  HeadlessHost host;
  ClientNetwork network;
  RoomClient sleeper(network, host.port(),
                     {.read = false, .receive_buffer = 4096});
  sleeper.Send(Wire("CON|sleeper#"));
  ASSERT_TRUE(host.WaitForLine("sleeper has joined the room."));
  RoomClient flooder(network, host.port());
  RoomClient reader_a(network, host.port());
  RoomClient reader_b(network, host.port());
  ASSERT_TRUE(flooder.Join("flooder"));
  ASSERT_TRUE(reader_a.Join("a"));
  ASSERT_TRUE(reader_b.Join("b"));

  std::size_t sent = 0;
  std::size_t bursts_after_drop = 0;
  auto dropped = [&reader_a] {
    return reader_a.WaitFor(
        [](std::string_view p) { return p == Wire("LEA|sleeper"); },
        std::chrono::milliseconds(0));
  };
  for (std::size_t burst = 0;
       burst < kMaxBursts && bursts_after_drop < kBurstsAfterDrop; ++burst) {
    if (dropped()) {
      // Heard before the flood goes on: a console that lags behind drops its
      // oldest lines, and the flood after the drop would push this one out.
      if (bursts_after_drop == 0) {
        ASSERT_TRUE(host.WaitForLine("sleeper has left the room."));
      }
      ++bursts_after_drop;
    }
    std::string bytes;
    for (std::size_t i = 0; i < kLinesPerBurst; ++i, ++sent) {
      bytes += Wire("MSG|flooder|" + FloodText(sent) + "#");
    }
    flooder.Send(std::move(bytes));
    const std::string last =
        Wire("MSG|flooder|" + std::to_string(sent - 1) + ":");
    for (RoomClient* reader : {&reader_a, &reader_b}) {
      ASSERT_TRUE(reader->WaitFor([&last](std::string_view p) {
        return p.starts_with(last);
      })) << "a reader fell behind at line "
          << sent - 1;
    }
  }
  ASSERT_EQ(bursts_after_drop, kBurstsAfterDrop)
      << "the sleeper was never dropped";
  EXPECT_TRUE(reader_b.WaitForPiece(Wire("LEA|sleeper")));

  for (const RoomClient* reader : {&reader_a, &reader_b}) {
    const Latency latency = CheckFlood(*reader, sent);
    std::printf(
        "reader latency during a %zu-line flood of %zu bytes each: "
        "p50 %lld us, p99 %lld us, max %lld us\n",
        sent, kPadding, static_cast<long long>(latency.p50.count()),
        static_cast<long long>(latency.p99.count()),
        static_cast<long long>(latency.max.count()));
  }
  EXPECT_EQ(host.Stop(), 0);
}

}  // namespace
}  // namespace oxli::faults
