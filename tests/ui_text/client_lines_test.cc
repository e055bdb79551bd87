#include "ui/client_lines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/ui_text/transcript_sink_recorder.h"
#include "ui/client_console.h"
#include "ui/present_names.h"
#include "ui/timestamp.h"

namespace oxli::ui {
namespace {

using client::ClientEvent;
using ::oxli::testing::TranscriptSinkRecorder;
using ::testing::ElementsAre;
using Kind = client::ClientEvent::Kind;

constexpr bool kBold = true;
constexpr bool kPlain = false;

TEST(ClientLinesTest, EachEventDrawsItsLineAsTheHostsTranscriptDoes) {
  const struct {
    const char* name;
    ClientEvent event;
    StyledLine line;
  } kCases[] = {
      {"connected",
       {Kind::kConnected, "[::1]:4800"},
       {{"> Connected to [::1]:4800.", colours::kGreen, kPlain}}},
      {"disconnected",
       {Kind::kDisconnected, "h:1", {}, "the host broke off the connection"},
       {{"> Disconnected from h:1: the host broke off the connection.",
         colours::kNavy, kPlain}}},
      {"attempt failed",
       {Kind::kConnectFailed, "h:1", {}, "Could not find h: no such name"},
       {{"> Could not find h: no such name.", colours::kNavy, kPlain}}},
      {"pause in seconds",
       {Kind::kReconnecting, "h:1", {}, {}, {}, std::chrono::seconds(30)},
       {{"> Reconnecting in 30 s.", colours::kNavy, kPlain}}},
      {"pause below a second",
       {Kind::kReconnecting, "h:1", {}, {}, {}, std::chrono::milliseconds(20)},
       {{"> Reconnecting in 20 ms.", colours::kNavy, kPlain}}},
      {"own join, apart from case",
       {Kind::kJoined, "h:1", "ADA"},
       {{"ADA ", colours::kNavy, kBold},
        {"has joined the room.", colours::kGreen, kPlain}}},
      {"another's leave",
       {Kind::kLeft, "h:1", "bob"},
       {{"bob ", colours::kMaroon, kBold},
        {"has left the room.", colours::kGrey, kPlain}}},
      {"own line",
       {Kind::kMessage, "h:1", "ada", "hi"},
       {{"ada: ", colours::kNavy, kBold}, {"hi", colours::kWhite, kPlain}}},
      {"another's line, control characters and Windows-1252",
       {Kind::kMessage, "h:1", "bob\r\n", "caf\xe9\t<b>"},
       {{"bob  : ", colours::kMaroon, kBold},
        {"caf\xc3\xa9 <b>", colours::kWhite, kPlain}}},
      {"history follows",
       {Kind::kEarlierMessages, "h:1"},
       {{"-- Earlier messages --", colours::kGrey, kPlain}}},
      {"a gap",
       {Kind::kMissedMessages, "h:1"},
       {{"-- Some messages were missed here --", colours::kGrey, kPlain}}},
      {"kicked, the host's full stop not doubled",
       {.kind = Kind::kSentAway,
        .where = "h:1",
        .text = "You were kicked. ",
        .code = protocol::ByeCode::kKicked},
       {{"> Kicked from h:1: You were kicked.", colours::kNavy, kPlain}}},
      {"banned without words",
       {.kind = Kind::kSentAway,
        .where = "h:1",
        .code = protocol::ByeCode::kBanned},
       {{"> Banned from h:1.", colours::kNavy, kPlain}}},
      {"a refused name, control characters in the words",
       {.kind = Kind::kSentAway,
        .where = "h:1",
        .text = "The name\r\nada is taken",
        .code = protocol::ByeCode::kNameTaken},
       {{"> Could not join h:1: The name  ada is taken.", colours::kNavy,
         kPlain}}},
      {"the room keeps the last 200",
       {.kind = Kind::kRoomKeeps, .retention = protocol::Retention{200, 0}},
       {{"> This room keeps the last 200 messages.", colours::kNavy, kPlain}}},
      {"a file's bounds",
       {.kind = Kind::kRoomKeeps, .retention = protocol::Retention{100000, 30}},
       {{"> This room keeps the last 100000 messages for 30 days.",
         colours::kNavy, kPlain}}},
      {"one of each",
       {.kind = Kind::kRoomKeeps, .retention = protocol::Retention{1, 1}},
       {{"> This room keeps the last message for 1 day.", colours::kNavy,
         kPlain}}},
      {"only their age bounded",
       {.kind = Kind::kRoomKeeps,
        .retention = protocol::Retention{std::nullopt, 7}},
       {{"> This room keeps its messages for 7 days.", colours::kNavy,
         kPlain}}},
      {"no bound",
       {.kind = Kind::kRoomKeeps, .retention = protocol::Retention{}},
       {{"> This room keeps all its messages.", colours::kNavy, kPlain}}},
      {"none",
       {.kind = Kind::kRoomKeeps, .retention = protocol::Retention{0, 30}},
       {{"> This room keeps no messages.", colours::kNavy, kPlain}}},
      {"a kept line dropped",
       {Kind::kLineDropped, "h:1", {}, "the oldest"},
       {{"> Too many lines waiting to be sent; dropped the oldest: the oldest",
         colours::kNavy, kPlain}}},
  };
  ModGeneral general;
  general.SetMyNickname("ada");
  for (const auto& row : kCases) {
    TranscriptSinkRecorder sink;
    EXPECT_TRUE(AddClientLine(row.event, general, sink)) << row.name;
    EXPECT_THAT(sink.lines, ElementsAre(row.line)) << row.name;
  }
}

// The return value tells whether a line was drawn; for a user list it is false and the sink stays
// untouched.
TEST(ClientLinesTest, AUserListHasNoLine) {
  TranscriptSinkRecorder sink;
  EXPECT_FALSE(AddClientLine({Kind::kUserList, "h:1", {}, {}, {"host", "ada"}},
                             ModGeneral(), sink));
  EXPECT_TRUE(sink.lines.empty());
}

TEST(ClientLinesTest, TheConsoleWritesEachLineAsPlainText) {
  std::vector<std::string> written;
  // Built without a clock, the console writes lines with no time in front. The user list delivered
  // between the other two events must not even produce an empty line.
  ClientConsole console(
      "ada", [&](std::string line) { written.push_back(std::move(line)); });
  console.Deliver({Kind::kConnected, "h:1"});
  console.Deliver({Kind::kUserList, "h:1", {}, {}, {"host", "ada"}});
  console.Deliver({Kind::kMessage, "h:1", "bob", "hello"});
  EXPECT_THAT(written, ElementsAre("> Connected to h:1.", "bob: hello"));
}

TEST(ClientLinesTest, TheConsoleDatesALineOfTheRoomByTheHostsClock) {
  using std::chrono::system_clock;
  const system_clock::time_point now = system_clock::from_time_t(1766354400);
  // Thirty hours is more than a day, so the two stamps differ in their date and cannot be mistaken
  // for each other.
  const system_clock::time_point then = now - std::chrono::hours(30);
  std::vector<std::string> written;
  // The third argument replaces the clock. The connect event carries no time and gets now from it,
  // while the message carries its own time in when, and that must win.
  ClientConsole console(
      "ada", [&](std::string line) { written.push_back(std::move(line)); },
      [now] { return now; });
  console.Deliver({Kind::kConnected, "h:1"});
  console.Deliver({.kind = Kind::kMessage,
                   .where = "h:1",
                   .nickname = "bob",
                   .text = "earlier",
                   .when = then,
                   .replayed = true});
  // The expected stamps come from the same formatting function, so the test holds in whatever time
  // zone it runs.
  EXPECT_THAT(written,
              ElementsAre(Iso8601LocalTime(now) + " > Connected to h:1.",
                          Iso8601LocalTime(then) + " bob: earlier"));
}

TEST(PresentNamesTest, FollowsTheLiveEventsAndSortsAsTheWindowsList) {
  const auto live = [](Kind kind, std::string name) {
    return ClientEvent{.kind = kind, .nickname = std::move(name)};
  };
  // Builds on live and changes just the replayed flag, so a difference in outcome can come from
  // nothing else.
  const auto replayed = [&](Kind kind, std::string name) {
    ClientEvent event = live(kind, std::move(name));
    event.replayed = true;
    return event;
  };
  // Holds the awkward names: an empty one, which must not be listed, and "ada" beside "Ada", which
  // both stay, the capital first.
  const ClientEvent list{.kind = Kind::kUserList,
                         .names = {"host", "bob", "ada", "", "Ada"}};
  // Events are followed in order and the final list is compared. In the second row the leave of
  // "BOB" must remove "bob", since case does not count here. History that is replayed describes
  // the past, so its joins and leaves must not change who is present. Both ways of losing the
  // room, a broken connection and being sent away, must leave the list empty.
  const struct {
    const char* name;
    std::vector<ClientEvent> events;
    std::vector<std::string> present;
  } kCases[] = {
      {"the list, sorted apart from case, the empty name unlisted",
       {list},
       {"Ada", "ada", "bob", "host"}},
      {"a live join and a leave spelled otherwise",
       {list, live(Kind::kJoined, "carol"), live(Kind::kLeft, "BOB")},
       {"Ada", "ada", "carol", "host"}},
      {"replayed events leave the list alone",
       {list, replayed(Kind::kJoined, "carol"), replayed(Kind::kLeft, "bob")},
       {"Ada", "ada", "bob", "host"}},
      {"a lost connection empties it",
       {list, ClientEvent{Kind::kDisconnected}},
       {}},
      {"being sent away empties it", {list, ClientEvent{Kind::kSentAway}}, {}},
  };
  for (const auto& row : kCases) {
    // A fresh object for each row, so that no names carry over from the row before.
    PresentNames names;
    for (const ClientEvent& event : row.events) names.Follow(event);
    EXPECT_EQ(names.Sorted(), row.present) << row.name;
  }
}

TEST(PresentNamesTest, TheConsoleWritesThemOnRequest) {
  std::vector<std::string> written;
  ClientConsole console(
      "ada", [&](std::string line) { written.push_back(std::move(line)); });
  // Asked before a user list has arrived, the console says it is not in the room instead of
  // writing a count of 0.
  console.WritePresentNames();
  console.Deliver({Kind::kUserList, "h:1", {}, {}, {"host", "bob", "ada"}});
  // The list came as host, bob, ada; the answer gives the count and then the names in sorted
  // order.
  console.WritePresentNames();
  EXPECT_THAT(written, ElementsAre("> Not in the room now.",
                                   "> In the room (3): ada, bob, host"));
}

}  // namespace
}  // namespace oxli::ui
