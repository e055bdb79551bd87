#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>

#include "tests/faults/headless_host.h"
#include "tests/faults/room_client.h"

namespace oxli::faults {
namespace {

using namespace std::string_literals;

struct HostileCase {
  const char* name;
  std::string kind_part;  // "MSG" and whatever follows it before field 1
  std::string nickname;
  std::string text;
  std::string extra;  // further fields, in the wire notation
  // How the transcript shows the nickname and the text.
  std::string shown_nickname;
  std::string shown_text;
};

// Names the row in test listings instead of dumping its bytes.
void PrintTo(const HostileCase& row, std::ostream* out) { *out << row.name; }

class HostileBytes : public ::testing::TestWithParam<HostileCase> {};

// Bytes are relayed exactly as they came, and shown decoded on one line.
TEST_P(HostileBytes, AreRelayedUnchangedAndShownOnOneLine) {
  const HostileCase& c = GetParam();
  HeadlessHost host;
  ClientNetwork network;
  RoomClient listener(network, host.port());
  ASSERT_TRUE(listener.Join("listener"));
  RoomClient sender(network, host.port());
  EXPECT_EQ(sender.Join(c.nickname), "host\r\nlistener\r\n" + c.nickname);

  // The hostile bytes go in raw; only the framing around them is notation.
  sender.Send(c.kind_part + Wire("|claimed|") + c.text + Wire(c.extra + "#"));
  EXPECT_TRUE(listener.WaitForPiece(Wire("ENT|") + c.nickname));
  EXPECT_TRUE(listener.WaitForPiece(c.kind_part + Wire("|") + c.nickname +
                                    Wire("|") + c.text + Wire(c.extra)));
  EXPECT_TRUE(host.WaitForLine(c.shown_nickname + " has joined the room."));
  EXPECT_TRUE(host.WaitForLine(c.shown_nickname + ": " + c.shown_text));

  sender.Close();
  EXPECT_TRUE(listener.WaitForPiece(Wire("LEA|") + c.nickname));
  EXPECT_TRUE(host.WaitForLine(c.shown_nickname + " has left the room."));
  EXPECT_EQ(host.Stop(), 0);
}

// Bytes the room must relay as they are, in each field; how the console shows
// each kind of text has its own table with the decoding, so one row of
// Windows-1252 here shows the console goes through it.
INSTANTIATE_TEST_SUITE_P(
    EveryField, HostileBytes,
    // Names with control characters are refused; a text may hold them.
    ::testing::Values(HostileCase{"NulAndControls", "MSG", "ctl",
                                  "x\0y\x1b[2J\r\nz"s, "", "ctl", "x y [2J  z"},
                      HostileCase{"BinaryKindPart", "MSG\0\xff\x7f"s, "kind",
                                  "text", "", "kind", "text"},
                      HostileCase{"GarbageExtraFields", "MSG", "extra", "text",
                                  "|\0\xfe|\x03"s, "extra", "text"},
                      HostileCase{"Latin1NotUtf8", "MSG", "Jos\xe9",
                                  "caf\xe9 \x80 \x93q\x94", "", "Jos\xc3\xa9",
                                  "caf\xc3\xa9 \xe2\x82\xac \xe2\x80\x9cq"
                                  "\xe2\x80\x9d"}),
    [](const auto& row) { return std::string(row.param.name); });

// A client that sends nothing but noise neither stops the host nor costs the
// others a message.
TEST(HostileBytes, NoiseFromOneClientLeavesTheOthersIntact) {
  constexpr int kLines = 200;
  HeadlessHost host;
  ClientNetwork network;
  RoomClient listener(network, host.port());
  RoomClient talker(network, host.port());
  RoomClient noisy(network, host.port());
  ASSERT_TRUE(listener.Join("listener"));
  ASSERT_TRUE(talker.Join("talker"));

  std::mt19937 random(20240601);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int i = 0; i < kLines; ++i) {
    std::string noise(4096, '\0');
    for (char& c : noise) c = static_cast<char>(byte(random));
    noisy.Send(std::move(noise));
    talker.Send(Wire("MSG|talker|line " + std::to_string(i) + "#"));
  }
  ASSERT_TRUE(listener.WaitForPiece(
      Wire("MSG|talker|line " + std::to_string(kLines - 1))));
  const std::string talker_head = Wire("MSG|talker|");
  int next = 0;
  for (const RoomClient::Piece& piece : listener.Pieces()) {
    if (!piece.bytes.starts_with(talker_head)) continue;
    EXPECT_EQ(piece.bytes, Wire("MSG|talker|line " + std::to_string(next)));
    ++next;
  }
  EXPECT_EQ(next, kLines);
  EXPECT_EQ(host.Stop(), 0);
}

}  // namespace
}  // namespace oxli::faults
