#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/faults/headless_host.h"
#include "tests/faults/room_client.h"

namespace oxli::faults {
namespace {

constexpr std::size_t kBound = 65536;

struct LongMessageCase {
  const char* name;
  // The message without its end byte, which is sent only when terminated.
  std::size_t piece_size;
  bool terminated;
  bool kept;
};

// Names the row in test listings instead of dumping its bytes.
void PrintTo(const LongMessageCase& row, std::ostream* out) {
  *out << row.name;
}

class LongMessage : public ::testing::TestWithParam<LongMessageCase> {};

TEST_P(LongMessage, IsRelayedUpToTheBoundAndDropsItsSenderPastIt) {
  const LongMessageCase& c = GetParam();
  HeadlessHost host;
  ClientNetwork network;
  RoomClient talker(network, host.port());
  RoomClient listener(network, host.port());
  ASSERT_TRUE(talker.Join("talker"));
  ASSERT_TRUE(listener.Join("listener"));

  const std::string head = Wire("MSG|talker|");
  const std::string piece = head + std::string(c.piece_size - head.size(), 'x');
  // Sent in uneven chunks, as a slow link would deliver it.
  for (std::size_t at = 0; at < piece.size(); at += 7001) {
    talker.Send(piece.substr(at, 7001));
  }
  if (c.terminated) talker.Send(Wire("#"));
  talker.Send(Wire("MSG|talker|after#"));

  if (c.kept) {
    EXPECT_TRUE(listener.WaitForPiece(piece));
    EXPECT_TRUE(listener.WaitForPiece(Wire("MSG|talker|after")));
  } else {
    EXPECT_TRUE(listener.WaitForPiece(Wire("LEA|talker")));
    EXPECT_TRUE(talker.WaitForClose());
    EXPECT_TRUE(host.WaitForLine("talker has left the room."));
  }
  EXPECT_EQ(host.Stop(), 0);
  for (const RoomClient::Piece& seen : listener.Pieces()) {
    EXPECT_LE(seen.bytes.size(), kBound) << "a piece past the bound";
    if (!c.kept) {
      EXPECT_FALSE(seen.bytes.ends_with("after"));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Bound, LongMessage,
    ::testing::Values(
        LongMessageCase{"AtTheBound", kBound, true, true},
        LongMessageCase{"OnePastTheBound", kBound + 1, true, false},
        LongMessageCase{"EndlessWithoutTerminator", 16 * kBound, false, false}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace oxli::faults
