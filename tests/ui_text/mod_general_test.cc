/*
 * Checks the styled runs that ModGeneral and AddTranscriptLine hand to a transcript sink: their
 * text, colour and weight. A recorder keeps the appended lines, and tables of cases compare them
 * run by run. GeneralFor supplies the person's own nickname, which decides whether a name is drawn
 * in navy or in maroon. The last test goes through AddTranscriptLine, which picks the line for
 * each kind of room event.
 */
#include "ui/mod_general.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/ui_text/transcript_sink_recorder.h"
#include "ui/room_events.h"

namespace oxli::ui {
namespace {

using ::oxli::testing::TranscriptSinkRecorder;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// These name the third member of a StyledRun, so that the expected runs in the tables can be read
// without looking up the struct.
constexpr bool kBold = true;
constexpr bool kPlain = false;

// Returned by value, so each test or row gets a ModGeneral of its own and no nickname carries over
// to the next.
ModGeneral GeneralFor(std::string my_nickname) {
  ModGeneral general;
  general.SetMyNickname(std::move(my_nickname));
  return general;
}

TEST(ModGeneralTest, ChatLineIsOnePlainRunInItsColour) {
  TranscriptSinkRecorder sink;
  // Static and without a nickname: a chat line has no name to colour. CR and LF become one space
  // each, so the line stays a single line and shows two spaces where the break was.
  ModGeneral::AddChatLine(sink, colours::kGreen,
                          "> Server started\r\non local IP");
  EXPECT_THAT(sink.lines,
              ElementsAre(ElementsAre(StyledRun{"> Server started  on local IP",
                                                colours::kGreen, kPlain})));
}

TEST(ModGeneralTest, JoinAndLeaveLinesDrawTheNameBoldAndTheWordsInTheirColour) {
  const struct {
    const char* nickname;
    bool joined;
    // The space after the name belongs to the bold run, so an empty nickname still gives a first
    // run of one space and the line keeps its two runs.
    StyledLine runs;
  } kCases[] = {
      {"alice",
       true,
       {{"alice ", colours::kMaroon, kBold},
        {"has joined the room.", colours::kGreen, kPlain}}},
      {"alice",
       false,
       {{"alice ", colours::kMaroon, kBold},
        {"has left the room.", colours::kGrey, kPlain}}},
      {"",
       false,
       {{" ", colours::kMaroon, kBold},
        {"has left the room.", colours::kGrey, kPlain}}},
      {"Host",
       true,
       {{"Host ", colours::kNavy, kBold},
        {"has joined the room.", colours::kGreen, kPlain}}},
      {"HOST",
       false,
       {{"HOST ", colours::kNavy, kBold},
        {"has left the room.", colours::kGrey, kPlain}}},
      // Decoding has a table of its own; this row shows the name goes
      // through it.
      {"caf\xE9",
       true,
       {{"caf\xC3\xA9 ", colours::kMaroon, kBold},
        {"has joined the room.", colours::kGreen, kPlain}}},
  };
  // Lower case here, while rows use "Host" and "HOST": both must come out navy, and yet be shown
  // in the case they arrived in.
  const ModGeneral general = GeneralFor("host");
  for (const auto& c : kCases) {
    TranscriptSinkRecorder sink;
    // In the last row the lone byte E9 is not valid UTF-8; it is shown as é, the two bytes C3 A9.
    general.AddJoinLeaveLine(sink, c.nickname, c.joined);
    EXPECT_THAT(sink.lines, ElementsAre(ElementsAreArray(c.runs)))
        << "'" << c.nickname << "'";
  }
}

TEST(ModGeneralTest, MessageLineDrawsNameBoldThenTheTextInWhite) {
  const struct {
    const char* nickname;
    const char* text;
    // A message always has two runs, even when the text is empty, and spaces at either end of the
    // text are kept as typed.
    StyledLine runs;
  } kCases[] = {
      {"alice",
       "hello",
       {{"alice: ", colours::kMaroon, kBold},
        {"hello", colours::kWhite, kPlain}}},
      {"host",
       "  as typed  ",
       {{"host: ", colours::kNavy, kBold},
        {"  as typed  ", colours::kWhite, kPlain}}},
      {"hOsT",
       "",
       {{"hOsT: ", colours::kNavy, kBold}, {"", colours::kWhite, kPlain}}},
      // The text goes through decoding too; the framing byte is raw on
      // purpose.
      {"bob",
       "one\r\ntwo\x02three",
       {{"bob: ", colours::kMaroon, kBold},
        {"one  two three", colours::kWhite, kPlain}}},
  };
  const ModGeneral general = GeneralFor("host");
  for (const auto& c : kCases) {
    TranscriptSinkRecorder sink;
    general.AddMessageLine(sink, c.nickname, c.text);
    EXPECT_THAT(sink.lines, ElementsAre(ElementsAreArray(c.runs)))
        << "'" << c.nickname << "': '" << c.text << "'";
  }
}

// The match folds case beyond ASCII, as the row with Ä and ä shows, but it neither trims nor
// accepts a prefix: "host " and "hos" are other people to "host".
TEST(ModGeneralTest, OwnNicknameMatchesInAnyCaseAndOnlyAsAWhole) {
  const struct {
    const char* mine;
    const char* nickname;
    bool own;
  } kCases[] = {
      {"host", "host", true},
      {"host", "HoSt", true},
      {"\xC3\x84rger", "\xC3\xA4RGER", true},  // Ärger, äRGER
      {"host", "host ", false},
      {"host", "hos", false},
      {"host", "", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(GeneralFor(c.mine).IsOwnNickname(c.nickname), c.own)
        << "'" << c.nickname << "' for '" << c.mine << "'";
  }
}

TEST(AddTranscriptLineTest, EachRoomEventGetsItsLineAndListChangesNone) {
  using Kind = RoomEvent::Kind;
  const struct {
    RoomEvent event;
    // An empty list means the event has no line; the two user list kinds are such rows.
    std::vector<StyledLine> lines;
  } kCases[] = {
      {{Kind::kConnected, {}, "192.0.2.7"},
       {{{"> 192.0.2.7 connected!", colours::kNavy, kPlain}}}},
      {{Kind::kJoined, "alice", {}},
       {{{"alice ", colours::kMaroon, kBold},
         {"has joined the room.", colours::kGreen, kPlain}}}},
      {{Kind::kLeft, "HOST", {}},
       {{{"HOST ", colours::kNavy, kBold},
         {"has left the room.", colours::kGrey, kPlain}}}},
      {{Kind::kMessage, "host", "hi", true},
       {{{"host: ", colours::kNavy, kBold}, {"hi", colours::kWhite, kPlain}}}},
      {{Kind::kNotice, {}, "Kicked alice: 1 connection closed."},
       {{{"Kicked alice: 1 connection closed.", colours::kNavy, kPlain}}}},
      {{Kind::kUserListAdd, "alice", {}}, {}},
      {{Kind::kUserListRemove, "alice", {}}, {}},
  };
  const ModGeneral general = GeneralFor("host");
  for (const auto& c : kCases) {
    TranscriptSinkRecorder sink;
    // The return value has to agree with the sink: true just when a line was appended, so a caller
    // can rely on it without looking at the transcript.
    EXPECT_EQ(AddTranscriptLine(c.event, general, sink), !c.lines.empty());
    EXPECT_EQ(sink.lines, c.lines);
  }
}

}  // namespace
}  // namespace oxli::ui
