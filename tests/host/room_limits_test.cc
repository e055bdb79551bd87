// The limits of a room open to the network, against the fake socket
// component and a clock moved by hand: silent connections, refusals,
// flood pacing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "protocol/limits.h"
#include "protocol/wire_format.h"
#include "tests/host/room_fixture.h"
#include "tests/support/wire_notation.h"

namespace oxli::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class LimitedRoomTest : public RoomTest {
 protected:
  static constexpr host::RoomLimits kLimits{.join_timeout_seconds = 60,
                                            .max_per_address = 3,
                                            .flood_lines = 10,
                                            .flood_bytes = 1000,
                                            .max_http_per_address = 16,
                                            .max_connects_per_minute = 120};

  LimitedRoomTest() : RoomTest(kLimits) {}
};

TEST_F(LimitedRoomTest, SilentConnectionLeavesAtItsDeadlineAndJoinedOnesStay) {
  const host::SlotIndex joined = Join("alice", "127.0.0.2");
  const host::SlotIndex early = sockets_.Connect("127.0.0.3");
  now_ += seconds(30);
  const host::SlotIndex late = sockets_.Connect("127.0.0.4");
  // Joining late in its minute still counts.
  const host::SlotIndex joined_late = sockets_.Connect("127.0.0.5");
  now_ += seconds(29);
  sockets_.Receive(joined_late, Wire("CON|bob#"));
  Forget();

  now_ += seconds(1);
  room_.Sweep();
  EXPECT_EQ(sockets_.State(early), host::SocketState::kClosed);
  EXPECT_EQ(sockets_.State(late), host::SocketState::kConnected);
  EXPECT_EQ(sockets_.SentTo(joined), Wire("LEA|#"));
  EXPECT_THAT(view_.events(), ElementsAre(RoomEvent::Left("")));

  now_ += seconds(30);
  room_.Sweep();
  room_.Sweep();
  EXPECT_EQ(sockets_.State(late), host::SocketState::kClosed);
  EXPECT_EQ(sockets_.State(joined), host::SocketState::kConnected);
  EXPECT_EQ(sockets_.State(joined_late), host::SocketState::kConnected);
  // Each leaves once, however often the sweep comes by.
  EXPECT_EQ(sockets_.SentTo(joined), Wire("LEA|#LEA|#"));
}

TEST_F(RoomTest, WithoutAJoinTimeoutSilentConnectionsStay) {
  const host::SlotIndex silent = sockets_.Connect();
  now_ += std::chrono::hours(24);
  room_.Sweep();
  EXPECT_EQ(sockets_.State(silent), host::SocketState::kConnected);
}

// The port counts connections per address; the room names what it refused,
// once a minute per address, with or without a sweep in between.
TEST_F(LimitedRoomTest, RefusalsAreNamedOnceAMinutePerAddress) {
  using host::ConnectionRefusal;
  room_.OnConnectionRefused("127.0.0.2",
                            ConnectionRefusal::kTooManyFromAddress);
  room_.OnConnectionRefused("127.0.0.2",
                            ConnectionRefusal::kConnectingTooOften);
  room_.OnConnectionRefused("2001:db8::/64",
                            ConnectionRefusal::kTooManyWebFromAddress);
  now_ += seconds(59);
  room_.OnConnectionRefused("127.0.0.2",
                            ConnectionRefusal::kTooManyFromAddress);
  EXPECT_THAT(
      view_.events(),
      ElementsAre(RoomEvent::Notice("Refused a connection from 127.0.0.2: 3 "
                                    "connections from there already."),
                  RoomEvent::Notice("Refused a connection from 2001:db8::/64: "
                                    "16 web connections from there already.")));
  Forget();
  now_ += seconds(1);
  room_.OnConnectionRefused("127.0.0.2",
                            ConnectionRefusal::kConnectingTooOften);
  EXPECT_THAT(view_.events(),
              ElementsAre(RoomEvent::Notice(
                  "Refused a connection from 127.0.0.2: over 120 connections "
                  "a minute from there.")));
}

TEST_F(LimitedRoomTest, BannedAddressIsRefusedBeforeItIsAnything) {
  room_.commands().Ban("127.0.0.2");
  Forget();
  EXPECT_TRUE(room_.RefusesAddress("127.0.0.2"));
  EXPECT_FALSE(room_.RefusesAddress("127.0.0.3"));
  // Banned while it was being told apart: refused at its request.
  EXPECT_EQ(sockets_.Connect("127.0.0.2"), 0);
  EXPECT_GT(sockets_.Connect("127.0.0.3"), 0);
  EXPECT_THAT(view_.events(),
              ElementsAre(RoomEvent::Notice(
                              "Refused a connection from 127.0.0.2: banned."),
                          RoomEvent::Connected("127.0.0.3")));
}

// Each message acted on is charged to the client, and its bytes. Past the
// burst (ten seconds' worth) the room acts on nothing more of what arrived and
// pauses reading until the budget is back within it; what it held back is
// acted on when reading resumes, none of it lost.
TEST_F(LimitedRoomTest, ClientPastItsBudgetIsPausedAndLosesNothing) {
  struct Case {
    const char* name;
    int lines;
    std::size_t line_size;
    int relayed_at_once;
    milliseconds first_pause;
  };
  const Case cases[] = {
      {"within both budgets", 100, 9, 100, milliseconds(0)},
      // 10 lines a second: the 101st is 100 ms past the burst.
      {"one line past the burst", 150, 9, 101, milliseconds(100)},
      // 1000 bytes a second: the 21st line of 500 is half a second past.
      {"bytes past the burst", 25, 500, 21, milliseconds(500)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const host::SlotIndex reader = Join("reader");
    const host::SlotIndex flooder = Join("fl");
    // The joins are paid off by then.
    now_ += seconds(10);
    Forget();
    std::vector<std::string> lines;
    std::string bytes;
    for (int i = 0; i < c.lines; ++i) {
      std::string line = Wire("MSG|fl|") + std::to_string(i % 10);
      line.resize(c.line_size - 1, 'x');
      lines.push_back(line + Wire("#"));
      bytes += lines.back();
    }
    sockets_.Receive(flooder, bytes);
    EXPECT_EQ(sockets_.paused_for(flooder), c.first_pause);
    std::string at_once;
    for (int i = 0; i < c.relayed_at_once; ++i) at_once += lines[i];
    EXPECT_EQ(sockets_.SentTo(reader), at_once);

    int resumes = 0;
    while (sockets_.paused_for(flooder) > milliseconds(0) && resumes < 1000) {
      now_ += sockets_.paused_for(flooder);
      sockets_.ResumeReading(flooder);
      ++resumes;
    }
    EXPECT_EQ(sockets_.SentTo(reader), bytes);
    sockets_.PeerClose(flooder);
    sockets_.PeerClose(reader);
  }
}

TEST_F(LimitedRoomTest, OthersAreReadWhileAFlooderWaits) {
  const host::SlotIndex reader = Join("reader");
  const host::SlotIndex flooder = Join("fl");
  const host::SlotIndex other = Join("other");
  now_ += seconds(10);
  Forget();
  std::string flood;
  for (int i = 0; i < 200; ++i) flood += Wire("MSG|fl|f#");
  sockets_.Receive(flooder, flood);
  sockets_.Receive(other, Wire("MSG|other|hi#"));
  std::string expected;
  for (int i = 0; i < 101; ++i) expected += Wire("MSG|fl|f#");
  expected += Wire("MSG|other|hi#");
  EXPECT_EQ(sockets_.SentTo(reader), expected);
  EXPECT_EQ(sockets_.paused_for(other), milliseconds(0));

  // What was held back goes with the connection, not to its slot's next.
  sockets_.PeerClose(flooder);
  sockets_.ClearSent();
  EXPECT_EQ(Join("next"), flooder);
  sockets_.Receive(flooder, Wire("MSG|next|x#"));
  EXPECT_EQ(sockets_.SentTo(reader), Wire("ENT|next#MSG|next|x#"));
}

// What the room does not act on costs the sender all the same: pieces it
// ignores, and what the transport read that carried no room bytes (a
// browser's pings, empty messages and framing). The client is paused as for
// chat lines, and what it sends afterwards is still acted on.
TEST_F(LimitedRoomTest, WhatIsNotActedOnIsChargedToo) {
  struct Case {
    const char* name;
    std::string pieces;
    std::size_t overhead_bytes;
    int overhead_frames;
    milliseconds pause;
  };
  std::string empty_pieces(101, protocol::kMessageEnd);
  std::string unknown_pieces;
  for (int i = 0; i < 101; ++i) unknown_pieces += Wire("XYZ|x#");
  const Case cases[] = {
      // 10 messages a second: one past the burst is 100 ms past it.
      {"empty pieces", empty_pieces, 0, 0, milliseconds(100)},
      {"pieces of no known kind", unknown_pieces, 0, 0, milliseconds(100)},
      {"frames that carried nothing", "", 0, 101, milliseconds(100)},
      // 1000 bytes a second: 500 bytes past the burst.
      {"framing bytes", "", 10500, 0, milliseconds(500)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const host::SlotIndex reader = Join("reader");
    const host::SlotIndex sender = Join("s");
    now_ += seconds(10);
    if (!c.pieces.empty()) sockets_.Receive(sender, c.pieces);
    if (c.overhead_bytes > 0 || c.overhead_frames > 0) {
      sockets_.ReceiveOverhead(sender, c.overhead_bytes, c.overhead_frames);
    }
    EXPECT_EQ(sockets_.paused_for(sender), c.pause);
    now_ += c.pause;
    sockets_.ResumeReading(sender);
    Forget();
    sockets_.Receive(sender, Wire("MSG|s|after#"));
    EXPECT_EQ(sockets_.SentTo(reader), Wire("MSG|s|after#"));
    sockets_.PeerClose(sender);
    sockets_.PeerClose(reader);
  }
}

// The room's own budget: whatever several senders relay together stays within
// its burst and rate, each sender held back is let go in turn, and nothing is
// lost.
class RoomBudgetTest : public RoomTest {
 protected:
  static constexpr int kRate = 64 * 1024;

  RoomBudgetTest()
      : RoomTest({.join_timeout_seconds = 0,
                  .max_per_address = 0,
                  .flood_lines = 0,
                  .flood_bytes = 0,
                  .room_bytes = kRate}) {}
};

TEST_F(RoomBudgetTest, SendersPastItTakeTurnsAndLoseNothing) {
  constexpr int kLinesEach = 12;
  constexpr std::size_t kLineSize = 60000;
  const host::Room::Clock::time_point start = now_;
  const host::SlotIndex reader = Join("reader");
  const std::vector<std::string> names = {"a", "b", "c"};
  std::map<host::SlotIndex, std::string> name_of;
  for (const std::string& name : names) name_of[Join(name)] = name;
  sockets_.ClearSent();

  std::map<host::SlotIndex, host::Room::Clock::time_point> resume_at;
  const auto note_pause = [&](host::SlotIndex slot) {
    if (sockets_.paused_for(slot) > milliseconds(0)) {
      resume_at[slot] = now_ + sockets_.paused_for(slot);
    }
  };
  for (const auto& [slot, name] : name_of) {
    std::string lines;
    for (int i = 0; i < kLinesEach; ++i) {
      std::string line =
          Wire("MSG|" + name + "|" + name + std::to_string(i) + " ");
      line.resize(kLineSize, 'x');
      lines += line + Wire("#");
    }
    sockets_.Receive(slot, lines);
    note_pause(slot);
  }
  // Within the burst and the rate at every moment something is relayed.
  const auto within_budget = [&] {
    const double seconds_since =
        std::chrono::duration<double>(now_ - start).count();
    return static_cast<double>(sockets_.SentTo(reader).size()) <=
           limits::kRoomBurstBytes + kRate * seconds_since + 1;
  };
  EXPECT_TRUE(within_budget());
  EXPECT_EQ(resume_at.size(), 3u);
  while (!resume_at.empty()) {
    const auto next = std::min_element(
        resume_at.begin(), resume_at.end(),
        [](const auto& x, const auto& y) { return x.second < y.second; });
    const host::SlotIndex slot = next->first;
    now_ = next->second;
    resume_at.erase(next);
    sockets_.ResumeReading(slot);
    note_pause(slot);
    EXPECT_TRUE(within_budget());
  }

  // Every line came, each sender's in order; once the room was over its
  // budget no sender had two lines in a row while another still waited.
  std::vector<std::string> senders;
  std::map<std::string, int> next_line;
  WireSplitter splitter;
  splitter.Feed(sockets_.SentTo(reader), [&](const std::string& piece) {
    const std::vector<std::string_view> fields = protocol::SplitFields(piece);
    ASSERT_GE(fields.size(), 3u);
    const std::string name(fields[1]);
    EXPECT_TRUE(
        fields[2].starts_with(name + std::to_string(next_line[name]++) + " "));
    senders.push_back(name);
  });
  for (const std::string& name : names) EXPECT_EQ(next_line[name], kLinesEach);
  const std::size_t in_burst = limits::kRoomBurstBytes / (kLineSize + 1);
  for (std::size_t i = in_burst + 1; i < senders.size(); ++i) {
    std::map<std::string, int> left;
    for (std::size_t j = i; j < senders.size(); ++j) ++left[senders[j]];
    if (left.size() > 1) {
      EXPECT_NE(senders[i], senders[i - 1]) << "at " << i;
    }
  }
}

TEST_F(LimitedRoomTest, BudgetRefillsWithTime) {
  const host::SlotIndex client = Join("c");
  now_ += seconds(10);
  const std::string line = Wire("MSG|c|x#");
  for (int i = 0; i < 100; ++i) sockets_.Receive(client, line);
  EXPECT_EQ(sockets_.paused_for(client), milliseconds(0));
  sockets_.Receive(client, line);
  EXPECT_EQ(sockets_.paused_for(client), milliseconds(100));
  // A second later ten lines' worth is back, less the tenth of a second
  // that was overspent.
  now_ += seconds(1);
  for (int i = 0; i < 9; ++i) {
    sockets_.Receive(client, line);
    EXPECT_EQ(sockets_.paused_for(client), milliseconds(0));
  }
  sockets_.Receive(client, line);
  EXPECT_EQ(sockets_.paused_for(client), milliseconds(100));
}

// A fault a peer can repeat must not flood the transcript: each is counted,
// one line a minute names one.
TEST_F(RoomTest, ConnectionFaultsAreCountedAndNamedOnceAMinute) {
  const std::string named =
      "A connection from 127.0.0.2 was closed after an internal error.";
  room_.OnConnectionFault("127.0.0.2");
  room_.OnConnectionFault("127.0.0.3");
  now_ += seconds(59);
  room_.OnConnectionFault("127.0.0.4");
  EXPECT_THAT(view_.events(), ElementsAre(RoomEvent::Notice(named)));
  now_ += seconds(1);
  room_.OnConnectionFault("127.0.0.5");
  EXPECT_THAT(
      view_.events(),
      ElementsAre(RoomEvent::Notice(named),
                  RoomEvent::Notice("A connection from 127.0.0.5 was "
                                    "closed after an internal error.")));
  EXPECT_EQ(room_.connection_faults(), 4U);
}

}  // namespace
}  // namespace oxli::testing
