#include "ui/client_lines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/ui_text/transcript_sink_recorder.h"
#include "ui/client_console.h"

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
  };
  ModGeneral general;
  general.SetMyNickname("ada");
  for (const auto& row : kCases) {
    TranscriptSinkRecorder sink;
    EXPECT_TRUE(AddClientLine(row.event, general, sink)) << row.name;
    EXPECT_THAT(sink.lines, ElementsAre(row.line)) << row.name;
  }
}

TEST(ClientLinesTest, AUserListHasNoLine) {
  TranscriptSinkRecorder sink;
  EXPECT_FALSE(AddClientLine({Kind::kUserList, "h:1", {}, {}, {"host", "ada"}},
                             ModGeneral(), sink));
  EXPECT_TRUE(sink.lines.empty());
}

TEST(ClientLinesTest, TheConsoleWritesEachLineAsPlainText) {
  std::vector<std::string> written;
  ClientConsole console(
      "ada", [&](std::string line) { written.push_back(std::move(line)); });
  console.Deliver({Kind::kConnected, "h:1"});
  console.Deliver({Kind::kUserList, "h:1", {}, {}, {"host", "ada"}});
  console.Deliver({Kind::kMessage, "h:1", "bob", "hello"});
  EXPECT_THAT(written, ElementsAre("> Connected to h:1.", "bob: hello"));
}

}  // namespace
}  // namespace oxli::ui
