// Joining from the terminal, through the binary as a user runs it, in a room
// of the real host on loopback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/chat_host.h"
#include "tests/host/waiting_room_view.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback_client.h"
#include "tests/support/loopback_expectations.h"
#include "tests/support/wire_notation.h"

namespace oxli::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class JoinTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) {
      const std::uint16_t port = UnusedPort();
      if (!host_.StartListening(port, "host")) port_ = port;
    }
    ASSERT_NE(port_, 0);
    watcher_ = std::make_unique<LoopbackClient>(port_);
    watcher_->Send(Wire("CON|watcher#"));
    watcher_->ReadUntil(Wire("LST|host\r\nwatcher#"));
  }

  std::string Where() const { return "127.0.0.1:" + std::to_string(port_); }

  WaitingRoomView view_;
  host::ChatHost host_{view_};
  std::uint16_t port_ = 0;
  std::unique_ptr<LoopbackClient> watcher_;
};

TEST_F(JoinTerminalTest, AnEchoedLineReachesTheRoomAndEndOfInputLeaves) {
  ChildProcess pipeline({"/bin/sh", "-c",
                         "echo hello | \"$0\" --join \"$1\" --headless "
                         "--nickname bot",
                         OXLI_BINARY, Where()});
  EXPECT_TRUE(Receives(*watcher_, Wire("ENT|bot#MSG|bot|hello#LEA|bot#")));
  EXPECT_EQ(pipeline.WaitForExit(), 0);
  EXPECT_EQ(pipeline.Stderr(), "");
  EXPECT_EQ(pipeline.ReadLine(), "> Connected to " + Where() + ".");
}

TEST_F(JoinTerminalTest, LinesGoBothWaysAndASignalLeaves) {
  ChildProcess bot(
      {OXLI_BINARY, "--join", Where(), "--headless", "--nickname", "bot"});
  EXPECT_TRUE(Receives(*watcher_, Wire("ENT|bot#")));
  // Typed with a framing byte raw, which must not reach the wire.
  bot.WriteStdin("   \r\nhi \x02there\r\n");
  EXPECT_TRUE(Receives(*watcher_, Wire("MSG|bot|hi there#")));
  watcher_->Send(Wire("MSG|watcher|hello bot#"));
  ASSERT_TRUE(bot.WaitUntil(
      [](const std::vector<std::string>& lines) { return lines.size() >= 7; },
      ChildProcess::kPatience));
  // What the room keeps, then its history: the watcher's join, before the
  // bot came.
  EXPECT_THAT(
      bot.Lines(),
      ElementsAre("> Connected to " + Where() + ".",
                  "> This room keeps the last 200 messages.",
                  "-- Earlier messages --", "watcher has joined the room.",
                  "bot has joined the room.", "bot: hi there",
                  "watcher: hello bot"));
  bot.Signal(SIGTERM);
  EXPECT_EQ(watcher_->ReadUntil(Wire("LEA|bot#")),
            Wire("MSG|watcher|hello bot#LEA|bot#"));
  EXPECT_EQ(bot.WaitForExit(), 0);
}

TEST_F(JoinTerminalTest, IPv6FormsJoin) {
  if (!HasIPv6Loopback()) GTEST_SKIP() << "no ::1 here";
  const std::string port = std::to_string(port_);
  const std::vector<std::vector<std::string>> kForms = {
      {"--join", "[::1]:" + port},
      {"--join", "::1", "--port", port},
      {"--join=[::1]", "--port=" + port},
  };
  for (std::vector<std::string> form : kForms) {
    form.insert(form.begin(), OXLI_BINARY);
    for (const char* more : {"--headless", "--nickname", "six"})
      form.push_back(more);
    ChildProcess six(form);
    EXPECT_EQ(six.ReadLine(), "> Connected to [::1]:" + port + ".") << form[2];
    six.CloseStdin();
    EXPECT_EQ(six.WaitForExit(), 0) << form[2];
    watcher_->ReadUntil(Wire("LEA|six#"));
  }
}

TEST(JoinTerminalFailureTest, AFirstConnectionThatFailsExitsWithStatusOne) {
  // Held bound and never listened on, so that a connection to it is refused
  // and no other process can start listening there meanwhile.
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket held(io, boost::asio::ip::tcp::v4());
  held.bind({boost::asio::ip::address_v4::loopback(), 0});
  const std::string where =
      "127.0.0.1:" + std::to_string(held.local_endpoint().port());
  ChildProcess bot(
      {OXLI_BINARY, "--join", where, "--headless", "--nickname", "bot"});
  EXPECT_EQ(bot.WaitForExit(), 1);
  EXPECT_EQ(bot.Stderr(), "oxli: Could not connect to " + where +
                              ": nothing is listening on that port\n");
  EXPECT_EQ(bot.RemainingStdout(), "");
}

TEST(JoinTerminalFailureTest, BadInputExitsWithStatusTwoAndTheMessage) {
  const struct {
    std::vector<std::string> arguments;
    const char* message;
  } kCases[] = {
      {{"--join", "127.0.0.1", "--headless"},
       "oxli: Please enter a nickname\n"},
      {{"--join", "127.0.0.1:48x", "--headless", "--nickname", "bot"},
       "oxli: Invalid port! Port must be numeric\n"},
      {{"--join", "127.0.0.1", "--port", "0", "--headless", "--nickname",
        "bot"},
       "oxli: Invalid port! Port must be between 1 and 65535\n"},
      {{"--join", "[::1", "--headless", "--nickname", "bot"},
       "oxli: '[::1' is no HOST[:PORT]\n"},
      {{"--join", "--headless", "--nickname", "bot"},
       "oxli: --join needs HOST with --headless\n"},
      {{"--join", "h:1", "--port", "2", "--headless", "--nickname", "bot"},
       "oxli: the port is given twice, in --join and --port\n"},
      {{"--join", "h", "--bind", "127.0.0.1", "--headless", "--nickname",
        "bot"},
       "oxli: --bind is for hosting, not for --join\n"},
      {{"--join", "h", "--flood-lines", "5", "--headless", "--nickname", "bot"},
       "oxli: the room's limits are for hosting, not for --join\n"},
      {{"--join", "tls://h", "--headless", "--nickname", "bot", "--fingerprint",
        "SHA256:12:34"},
       "oxli: 'SHA256:12:34' is no SHA-256 fingerprint for --fingerprint"},
      {{"--join", "h", "--headless", "--nickname", "bot",
        "--trust-on-first-use"},
       "oxli: --fingerprint and --trust-on-first-use go with tls://\n"},
      {{"--join", "tls://h", "--nickname", "bot", "--trust-on-first-use"},
       "oxli: --trust-on-first-use goes with --headless\n"},
      {{"--join", "ftp://h", "--headless", "--nickname", "bot"},
       "oxli: 'ftp://h' is no HOST[:PORT]\n"},
      {{"--headless", "--nickname", "h", "--invite", "tok"},
       "oxli: --invite goes with --join\n"},
      {{"--join", "127.0.0.1", "--headless", "--nickname", "bot",
        "--password-file", "/nonexistent/oxli-password"},
       "oxli: Could not read the password from /nonexistent/oxli-password\n"},
  };
  for (const auto& row : kCases) {
    std::vector<std::string> command = row.arguments;
    command.insert(command.begin(), OXLI_BINARY);
    ChildProcess bot(command);
    EXPECT_EQ(bot.WaitForExit(), 2) << row.message;
    EXPECT_THAT(bot.Stderr(), ::testing::StartsWith(row.message));
  }
}

TEST(JoinTerminalFailureTest, HelpSaysHowToJoin) {
  ChildProcess help({OXLI_BINARY, "--help"});
  EXPECT_EQ(help.WaitForExit(), 0);
  EXPECT_THAT(help.RemainingStdout(), HasSubstr("--join [HOST[:PORT]]"));
}

}  // namespace
}  // namespace oxli::testing
