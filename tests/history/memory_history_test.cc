#include "host/room/memory_history.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "protocol/extension.h"

namespace oxli::history {
namespace {

using ::testing::ElementsAreArray;

constexpr std::uint64_t kEpoch = 8071;
constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();
// What a replay of one of the events below sends, for seq 1 to 9 (whose
// ms is seq).
const std::size_t kLineBytes = protocol::BuildNumberedEvent(1, 1,
                                                            "MSG\x02"
                                                            "ada\x02line 1\x04")
                                   .size();

EventBytes BytesOf(std::uint64_t seq) {
  return std::make_shared<const std::string>(
      "MSG\x02"
      "ada\x02line " +
      std::to_string(seq) + "\x04");
}

std::vector<std::uint64_t> SeqsOf(const std::vector<Event>& events) {
  std::vector<std::uint64_t> seqs;
  for (const Event& event : events) seqs.push_back(event.seq);
  return seqs;
}

TEST(MemoryHistoryTest, NumbersEveryEventWhateverItKeeps) {
  for (std::size_t keep : {0, 1, 200}) {
    MemoryHistory history(keep, kEpoch);
    EXPECT_EQ(history.last_seq(), 0u);
    for (std::uint64_t seq = 1; seq <= 5; ++seq) {
      const Event event = history.Append(1000 + seq, BytesOf(seq));
      EXPECT_EQ(event.seq, seq) << "keep " << keep;
      EXPECT_EQ(event.ms, 1000 + seq);
      EXPECT_EQ(*event.bytes, *BytesOf(seq));
      EXPECT_EQ(*event.numbered,
                protocol::BuildNumberedEvent(seq, 1000 + seq, *BytesOf(seq)));
    }
    EXPECT_EQ(history.last_seq(), 5u);
    EXPECT_EQ(history.epoch(), kEpoch);
  }
}

TEST(MemoryHistoryTest, RecentIsTheNewestKept) {
  const struct {
    std::size_t keep;
    std::uint64_t appended;
    std::size_t max_bytes;
    std::vector<std::uint64_t> recent;
  } kCases[] = {
      {3, 0, kAll, {}},
      {3, 2, kAll, {1, 2}},
      {3, 3, kAll, {1, 2, 3}},
      {3, 7, kAll, {5, 6, 7}},
      {0, 4, kAll, {}},
      {1, 4, kAll, {4}},
      {3, 7, 2 * kLineBytes, {6, 7}},
      {3, 7, 2 * kLineBytes - 1, {7}},
      {3, 7, kLineBytes - 1, {}},
  };
  for (const auto& c : kCases) {
    MemoryHistory history(c.keep, kEpoch);
    for (std::uint64_t seq = 1; seq <= c.appended; ++seq) {
      history.Append(seq, BytesOf(seq));
    }
    EXPECT_EQ(SeqsOf(history.Recent(c.max_bytes)), c.recent)
        << "keep " << c.keep << ", appended " << c.appended << ", bytes "
        << c.max_bytes;
  }
}

TEST(MemoryHistoryTest, EventsAfterAreAllOrLost) {
  const std::optional<std::vector<std::uint64_t>> kLost;
  const struct {
    const char* name;
    std::size_t keep;
    std::uint64_t appended;
    std::uint64_t epoch;
    std::uint64_t after;
    std::size_t max_bytes;
    std::optional<std::vector<std::uint64_t>> events;
  } kCases[] = {
      {"up to date", 3, 5, kEpoch, 5, kAll, std::vector<std::uint64_t>{}},
      {"one behind", 3, 5, kEpoch, 4, kAll, std::vector<std::uint64_t>{5}},
      {"all held", 3, 5, kEpoch, 2, kAll, std::vector<std::uint64_t>{3, 4, 5}},
      {"first missing evicted", 3, 5, kEpoch, 1, kAll, kLost},
      {"from nothing, evicted", 3, 5, kEpoch, 0, kAll, kLost},
      {"from nothing, all held", 200, 5, kEpoch, 0, 200,
       std::vector<std::uint64_t>{1, 2, 3, 4, 5}},
      {"from the future", 3, 5, kEpoch, 6, kAll, kLost},
      {"another epoch", 3, 5, kEpoch + 1, 4, kAll, kLost},
      {"another epoch, up to date", 3, 5, kEpoch + 1, 5, kAll, kLost},
      {"more bytes than allowed", 3, 5, kEpoch, 2, 3 * kLineBytes - 1, kLost},
      {"exactly the bytes allowed", 3, 5, kEpoch, 2, 3 * kLineBytes,
       std::vector<std::uint64_t>{3, 4, 5}},
      {"keeping none, up to date", 0, 5, kEpoch, 5, 200,
       std::vector<std::uint64_t>{}},
      {"keeping none, behind", 0, 5, kEpoch, 4, kAll, kLost},
      {"no events yet", 3, 0, kEpoch, 0, kAll, std::vector<std::uint64_t>{}},
      {"huge seq", 3, 5, kEpoch, ~std::uint64_t{0}, kAll, kLost},
  };
  for (const auto& c : kCases) {
    MemoryHistory history(c.keep, kEpoch);
    for (std::uint64_t seq = 1; seq <= c.appended; ++seq) {
      history.Append(seq, BytesOf(seq));
    }
    const std::optional<std::vector<Event>> events =
        history.EventsAfter(c.epoch, c.after, c.max_bytes);
    ASSERT_EQ(events.has_value(), c.events.has_value()) << c.name;
    if (events) {
      EXPECT_EQ(SeqsOf(*events), *c.events) << c.name;
    }
  }
}

TEST(MemoryHistoryTest, ResumingAfterAGapGivesEachMissedEventOnce) {
  MemoryHistory history(10, kEpoch);
  for (std::uint64_t seq = 1; seq <= 3; ++seq)
    history.Append(seq, BytesOf(seq));
  // The client held 1 to 3 when it went; 4 to 7 happened while it was away.
  for (std::uint64_t seq = 4; seq <= 7; ++seq)
    history.Append(seq, BytesOf(seq));
  std::vector<std::string> seen;
  const auto see = [&seen](const std::optional<std::vector<Event>>& events) {
    ASSERT_TRUE(events.has_value());
    for (const Event& event : *events) seen.push_back(*event.bytes);
  };
  see(history.EventsAfter(kEpoch, 3, kAll));
  history.Append(8, BytesOf(8));
  see(history.EventsAfter(kEpoch, 7, kAll));
  std::vector<std::string> expected;
  for (std::uint64_t seq = 4; seq <= 8; ++seq)
    expected.push_back(*BytesOf(seq));
  EXPECT_THAT(seen, ElementsAreArray(expected));
}

TEST(NewEpochTest, IsNeverZeroAndFitsAScriptsNumbers) {
  const std::uint64_t first = NewEpoch();
  const std::uint64_t second = NewEpoch();
  for (std::uint64_t epoch : {first, second}) {
    EXPECT_GT(epoch, 0u);
    EXPECT_LT(epoch, std::uint64_t{1} << 53);
  }
  // Two starts of a room do not share a numbering.
  EXPECT_NE(first, second);
}

}  // namespace
}  // namespace oxli::history
