// Joining from the terminal, through the binary, against a host played by
// the test that speaks the extension byte for byte.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/loopback_expectations.h"
#include "tests/support/scripted_host.h"
#include "tests/support/wire_notation.h"
#include "ui/timestamp.h"

namespace oxli::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::Eq;

// The host's clock for events from 41 on, a minute apart.
std::uint64_t HostMs(int seq) {
  return 1766354400000 + static_cast<std::uint64_t>(seq - 41) * 60000;
}

std::string Stamp(int seq) {
  return ui::Iso8601LocalTime(std::chrono::system_clock::time_point(
      std::chrono::milliseconds(static_cast<std::int64_t>(HostMs(seq)))));
}

// SEQ for event seq, then the event.
std::string Numbered(int seq, const std::string& event) {
  return "SEQ|" + std::to_string(seq) + "|" + std::to_string(HostMs(seq)) +
         "#" + event;
}

const std::string kOffer = "OXL|1|8071|seq time history bye#";

std::vector<std::string> Bot(const ScriptedHost& host,
                             std::vector<std::string> more = {}) {
  std::vector<std::string> command = {OXLI_BINARY,  "--join",     host.where(),
                                      "--headless", "--nickname", "bot"};
  command.insert(command.end(), more.begin(), more.end());
  return command;
}

bool HasLines(ChildProcess& child, std::size_t count) {
  return child.WaitUntil(
      [count](const std::vector<std::string>& lines) {
        return lines.size() >= count;
      },
      ChildProcess::kPatience);
}

// The end of input leaves: the client ends its sending, the host closes.
void LeaveAndExpectStatusZero(ChildProcess& bot, LoopbackClient& side) {
  bot.CloseStdin();
  EXPECT_EQ(side.ReadToEnd(), "");
  side.Close();
  EXPECT_EQ(bot.WaitForExit(), 0);
}

TEST(JoinTerminalExtensionTest, ResumesWithoutRepeatsAndSendsWhatWasTyped) {
  ScriptedHost host;
  ChildProcess bot(Bot(host, {"--timestamps"}));
  std::unique_ptr<LoopbackClient> side = host.AcceptJoin("bot");
  ASSERT_NE(side, nullptr);
  side->Send(Wire(kOffer + "HIS|1#" + Numbered(41, "MSG|bob|hi#") + "NOW#" +
                  Numbered(42, "ENT|bot#") + "LST|host\r\nbob\r\nbot#" +
                  Numbered(43, "MSG|bob|welcome#")));
  // The list has come before the last of these lines.
  ASSERT_TRUE(HasLines(bot, 5));
  bot.WriteStdin("/who\n");
  ASSERT_TRUE(HasLines(bot, 6));
  // The events carry the host's times; the rest the time they came.
  EXPECT_THAT(bot.Lines(),
              ElementsAre(EndsWith(" > Connected to " + host.where() + "."),
                          EndsWith(" -- Earlier messages --"),
                          Eq(Stamp(41) + " bob: hi"),
                          Eq(Stamp(42) + " bot has joined the room."),
                          Eq(Stamp(43) + " bob: welcome"),
                          EndsWith(" > In the room (3): bob, bot, host")));

  side->Close();
  ASSERT_TRUE(HasLines(bot, 8));
  // Typed while away (the next attempt is a second off): kept, and sent
  // right after the join.
  bot.WriteStdin("typed while away\n");
  side = host.AcceptJoin("bot", "8071.43");
  ASSERT_NE(side, nullptr);
  EXPECT_TRUE(Receives(*side, Wire("MSG|bot|typed while away#")));
  // The host sends again one event the client shows already.
  side->Send(Wire(kOffer + "HIS|3#" + Numbered(43, "MSG|bob|welcome#") +
                  Numbered(44, "LEA|bot#") + Numbered(45, "MSG|bob|back?#") +
                  "NOW#" + Numbered(46, "ENT|bot#") +
                  "LST|host\r\nbob\r\nbot#"));
  ASSERT_TRUE(HasLines(bot, 12));
  const std::vector<std::string> lines = bot.Lines();
  EXPECT_THAT(std::vector<std::string>(lines.begin() + 6, lines.end()),
              ElementsAre(EndsWith(" > Disconnected from " + host.where() +
                                   ": the host closed the connection."),
                          EndsWith(" > Reconnecting in 1 s."),
                          EndsWith(" > Connected to " + host.where() + "."),
                          Eq(Stamp(44) + " bot has left the room."),
                          Eq(Stamp(45) + " bob: back?"),
                          Eq(Stamp(46) + " bot has joined the room.")));
  LeaveAndExpectStatusZero(bot, *side);
}

TEST(JoinTerminalExtensionTest, ARefusedNameOrAKickEndsTheRunWithTheReason) {
  const struct {
    const char* bye;
    int status;
    const char* reason;
  } kCases[] = {
      {"name-taken|The name bot is taken.", 3,
       "Could not join WHERE: The name bot is taken."},
      {"name-invalid|", 3, "Could not join WHERE."},
      {"kicked|You were kicked.", 4, "Kicked from WHERE: You were kicked."},
      {"banned|Your address is banned.", 4,
       "Banned from WHERE: Your address is banned."},
  };
  for (const auto& row : kCases) {
    ScriptedHost host;
    ChildProcess bot(Bot(host));
    std::unique_ptr<LoopbackClient> side = host.AcceptJoin("bot");
    ASSERT_NE(side, nullptr) << row.bye;
    side->Send(Wire(kOffer + "BYE|" + row.bye + "#"));
    EXPECT_EQ(bot.WaitForExit(), row.status) << row.bye;
    std::string reason = row.reason;
    reason.replace(reason.find("WHERE"), 5, host.where());
    EXPECT_EQ(bot.Stderr(), "oxli: " + reason + "\n") << row.bye;
    EXPECT_THAT(bot.Lines(), ElementsAre("> Connected to " + host.where() + ".",
                                         "> " + reason))
        << row.bye;
  }
}

TEST(JoinTerminalExtensionTest, APlainHostIsReadAsToday) {
  ScriptedHost host;
  ChildProcess bot(Bot(host));
  std::unique_ptr<LoopbackClient> side = host.AcceptJoin("bot");
  ASSERT_NE(side, nullptr);
  side->Send(Wire("MSG|bob|early#ENT|bot#LST|host\r\nbob\r\nbot#LEA|bob#"));
  ASSERT_TRUE(HasLines(bot, 4));
  bot.WriteStdin("/who\nhello\n");
  EXPECT_TRUE(Receives(*side, Wire("MSG|bot|hello#")));
  ASSERT_TRUE(HasLines(bot, 5));
  EXPECT_THAT(bot.Lines(),
              ElementsAre("> Connected to " + host.where() + ".", "bob: early",
                          "bot has joined the room.", "bob has left the room.",
                          "> In the room (2): bot, host"));
  LeaveAndExpectStatusZero(bot, *side);
}

}  // namespace
}  // namespace oxli::testing
