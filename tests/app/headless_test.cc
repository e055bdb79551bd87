// The headless host, started from its binary as a user would start it and
// talked to over TCP.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/platform.h"
#include "protocol/limits.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback_client.h"
#include "tests/support/loopback_expectations.h"
#include "tests/support/wire_notation.h"

namespace oxli::testing {
namespace {

using ::testing::StartsWith;

// The host binary followed by arguments.
std::vector<std::string> Command(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), OXLI_BINARY);
  return arguments;
}

std::vector<std::string> HeadlessArguments(const std::string& nickname,
                                           const std::string& port_text) {
  return {"--headless", "--nickname", nickname, "--port", port_text};
}

// Bound to one address, the host names that one; else the machine's.
std::string StartLine(
    const std::string& port_text,
    const std::string& address = base::platform::FirstNonLoopbackIPv4()) {
  return "> Server started on local IP (" + address + ":" + port_text + ").";
}

// The line after the start line, with the port as a number.
std::string BrowsersLine(const std::string& port_text) {
  return "> Browsers can join at http://" +
         base::platform::FirstNonLoopbackIPv4() + ":" +
         std::to_string(std::stoi(port_text)) + "/";
}

// The line after those, with the history's default.
constexpr const char* kHistoryLine =
    "> The room keeps its last 200 messages, joins and leaves in memory, "
    "until it closes.";

// The headless host listening on a port of its own, its start lines read.
struct RunningHost {
  std::unique_ptr<ChildProcess> process;
  std::uint16_t port = 0;
};

// Starts the host on an unused port, typed with leading_zeros before it;
// tries again when another process took the port first.
RunningHost StartHost(const std::string& leading_zeros = "") {
  for (int attempt = 0; attempt < 5; ++attempt) {
    RunningHost host;
    host.port = UnusedPort();
    const std::string port_text = leading_zeros + std::to_string(host.port);
    host.process = std::make_unique<ChildProcess>(
        Command(HeadlessArguments("host", port_text)));
    const std::optional<std::string> line = host.process->ReadLine();
    if (line == StartLine(port_text)) {
      EXPECT_EQ(host.process->ReadLine(), BrowsersLine(port_text));
      EXPECT_EQ(host.process->ReadLine(), kHistoryLine);
      return host;
    }
    const std::optional<int> status = host.process->WaitForExit();
    if (status != 1 ||
        !host.process->Stderr().starts_with("oxli: Could not listen on port")) {
      ADD_FAILURE() << "no start line but '" << line.value_or("")
                    << "', stderr '" << host.process->Stderr() << "'";
      return {};
    }
  }
  ADD_FAILURE() << "found no port to listen on";
  return {};
}

// The start's checks have a table of every text they take or refuse; here a
// row per message, with the arguments an option parser could take for
// something else: a missing option, an empty value, a value like an option.
TEST(HeadlessTest, BadInputExitsWithStatusTwoAndTheMessage) {
  const struct {
    std::vector<std::string> arguments;
    const char* message;
  } kCases[] = {
      {{"--headless"}, "oxli: Please enter a nickname\n"},
      {HeadlessArguments("", "4800"), "oxli: Please enter a nickname\n"},
      {HeadlessArguments("host", ""), "oxli: Please enter a port\n"},
      {HeadlessArguments("host", "-80"),
       "oxli: Invalid port! Port must be numeric\n"},
      {HeadlessArguments("host", "65536"),
       "oxli: Invalid port! Port must be between 1 and 65535\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    ChildProcess process(Command(c.arguments));
    EXPECT_EQ(process.WaitForExit(), 2);
    EXPECT_EQ(process.Stderr(), c.message);
    EXPECT_EQ(process.RemainingStdout(), "");
  }
}

TEST(HeadlessTest, ArgumentsThatMakeNoSenseExitWithStatusTwo) {
  const std::vector<std::string> kCases[] = {
      {"--bogus"},
      {"--headless", "--nickname"},
      {"--nickname", "host"},
      {"--headless", "--nickname", "h", "--flood-lines", "-1"},
      {"--join-timeout", "1.5"},
      {"--max-per-address"},
      {"--flood-bytes=10000000000"},
      {"--flood-bytes", ""},
      {"--room-bytes", "64k"},
      {"--headless", "--nickname", "host", "--bind", "localhost"},
      {"--bind", "127.0.0"},
      {"--headless", "--nickname", "host", "--web-name"},
      {"--web-name", "chat.example:80"},
      {"--web-name", ""},
      {"--join", "127.0.0.1", "--web-name", "chat.example"},
      {"--undecided-timeout", "0.09"},
      {"--undecided-timeout", "0"},
      {"--undecided-timeout", "1."},
      {"--undecided-timeout", ".5"},
      {"--undecided-timeout", "0.1234"},
      {"--undecided-timeout", "1e3"},
      {"--max-connects-per-minute", "-1"},
  };
  for (const auto& arguments : kCases) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    ChildProcess process(Command(arguments));
    EXPECT_EQ(process.WaitForExit(), 2);
    EXPECT_THAT(process.Stderr(), StartsWith("oxli: "));
    EXPECT_EQ(process.RemainingStdout(), "");
  }
}

TEST(HeadlessTest, HelpAndVersionAnswerAndExitWithStatusZero) {
  ChildProcess help({OXLI_BINARY, "--help"});
  EXPECT_EQ(help.WaitForExit(), 0);
  EXPECT_THAT(help.RemainingStdout(), StartsWith("Usage: oxli"));
  for (const char* option :
       {"--headless", "--join-timeout SECONDS", "--max-per-address N",
        "--flood-lines N", "--flood-bytes N", "--room-bytes N",
        "--undecided-timeout SECONDS", "--max-http-per-address N",
        "--max-http N", "--max-connects-per-minute N"}) {
    EXPECT_THAT(help.RemainingStdout(), ::testing::HasSubstr(option));
  }
  EXPECT_EQ(help.Stderr(), "");

  ChildProcess version({OXLI_BINARY, "--version"});
  EXPECT_EQ(version.WaitForExit(), 0);
  EXPECT_EQ(version.RemainingStdout(), "oxli " OXLI_VERSION "\n");
  EXPECT_EQ(version.Stderr(), "");
}

TEST(HeadlessTest, PortInUseExitsWithStatusOneAndTheReason) {
  boost::asio::io_context io;
  const boost::asio::ip::tcp::acceptor holder(
      io, boost::asio::ip::tcp::endpoint(boost::asio::ip::tcp::v4(), 0),
      /*reuse_addr=*/false);
  const std::string port = std::to_string(holder.local_endpoint().port());
  ChildProcess process(Command(HeadlessArguments("host", port)));
  EXPECT_EQ(process.WaitForExit(), 1);
  EXPECT_EQ(process.Stderr(),
            "oxli: Could not listen on port " + port +
                ": another program is already using that port\n");
  EXPECT_EQ(process.RemainingStdout(), "");
}

TEST(HeadlessTest, PortWithLeadingZerosListensAndShowsAsTyped) {
  RunningHost host = StartHost("00");
  ASSERT_TRUE(host.process);
  LoopbackClient alice(host.port);
  JoinAndExpect(alice, "alice", Wire("ENT|alice#LST|host\r\nalice#"));
}

// Two clients join, chat with each other and the host, and one leaves; the
// transcript goes to stdout line by line.
TEST(HeadlessTest, SessionWithTwoClients) {
  RunningHost host = StartHost();
  ASSERT_TRUE(host.process);
  ChildProcess& process = *host.process;

  // A connection is in the room once its first bytes say what it is.
  LoopbackClient alice(host.port);
  JoinAndExpect(alice, "alice", Wire("ENT|alice#LST|host\r\nalice#"));
  EXPECT_EQ(process.ReadLine(), "> 127.0.0.1 connected!");
  EXPECT_EQ(process.ReadLine(), "alice has joined the room.");
  LoopbackClient bob(host.port);
  JoinAndExpect(bob, "bob", Wire("ENT|bob#LST|host\r\nalice\r\nbob#"));
  EXPECT_EQ(process.ReadLine(), "> 127.0.0.1 connected!");
  EXPECT_TRUE(Receives(alice, Wire("ENT|bob#")));
  EXPECT_EQ(process.ReadLine(), "bob has joined the room.");

  alice.Send(Wire("MSG|alice|hello bob#"));
  for (LoopbackClient* client : {&alice, &bob}) {
    EXPECT_TRUE(Receives(*client, Wire("MSG|alice|hello bob#")));
  }
  EXPECT_EQ(process.ReadLine(), "alice: hello bob");

  // Framing bytes leave the host's line; a line left blank is not sent, so
  // the line after it is the next thing the clients get.
  process.WriteStdin(Wire("  hi |there#  \n   \n|#\nnext\n"));
  const std::string host_lines = Wire("MSG|host|  hi there  #MSG|host|next#");
  for (LoopbackClient* client : {&alice, &bob}) {
    EXPECT_TRUE(Receives(*client, host_lines));
  }
  EXPECT_EQ(process.ReadLine(), "host:   hi there  ");
  EXPECT_EQ(process.ReadLine(), "host: next");

  // A line goes out no longer than the chat window's box allows.
  const std::string kept(limits::kMaxHostLineLength, 'x');
  process.WriteStdin(kept + "overflow\n");
  for (LoopbackClient* client : {&alice, &bob}) {
    EXPECT_TRUE(Receives(*client, Wire("MSG|host|" + kept + "#")));
  }
  EXPECT_EQ(process.ReadLine(), "host: " + kept);

  bob.Close();
  EXPECT_TRUE(Receives(alice, Wire("LEA|bob#")));
  EXPECT_EQ(process.ReadLine(), "bob has left the room.");

  // The end of stdin does not end the room.
  process.CloseStdin();
  LoopbackClient carol(host.port);
  JoinAndExpect(carol, "carol", Wire("ENT|carol#LST|host\r\nalice\r\ncarol#"));
  EXPECT_EQ(process.ReadLine(), "> 127.0.0.1 connected!");
  EXPECT_EQ(process.ReadLine(), "carol has joined the room.");

  process.Signal(SIGTERM);
  EXPECT_EQ(process.WaitForExit(), 0);
  EXPECT_EQ(process.RemainingStdout(), "");
  EXPECT_EQ(process.Stderr(), "");
}

// A terminal or a file from another system may end lines with CR LF; the CR
// is not part of the line, and a line of nothing but CR is blank.
TEST(HeadlessTest, StdinLinesEndingInCrLfAreSentWithoutTheCr) {
  RunningHost host = StartHost();
  ASSERT_TRUE(host.process);
  LoopbackClient alice(host.port);
  JoinAndExpect(alice, "alice", Wire("ENT|alice#LST|host\r\nalice#"));
  host.process->WriteStdin("with cr lf\r\n\r\ninner\rcr\n");
  EXPECT_TRUE(Receives(alice, Wire("MSG|host|with cr lf#MSG|host|inner\rcr#")));
}

// Whether line is an ISO 8601 local time with its offset, a space, then rest.
bool IsStamped(const std::string& line, const std::string& rest) {
  // 9 a digit, + a sign; the rest stands for itself.
  const std::string_view form = "9999-99-99T99:99:99+99:99 ";
  if (line.size() != form.size() + rest.size()) return false;
  for (std::size_t i = 0; i < form.size(); ++i) {
    const char c = line[i];
    const bool fits = form[i] == '9'   ? c >= '0' && c <= '9'
                      : form[i] == '+' ? c == '+' || c == '-'
                                       : c == form[i];
    if (!fits) return false;
  }
  return line.substr(form.size()) == rest;
}

TEST(HeadlessTest, TimestampsBeginEachLineWithTheLocalTime) {
  const std::string port = std::to_string(UnusedPort());
  std::vector<std::string> arguments = HeadlessArguments("host", port);
  arguments.push_back("--timestamps");
  ChildProcess process(Command(arguments));
  const std::optional<std::string> start = process.ReadLine();
  ASSERT_TRUE(start);
  EXPECT_TRUE(IsStamped(*start, StartLine(port))) << *start;
  const std::optional<std::string> browsers = process.ReadLine();
  EXPECT_TRUE(IsStamped(browsers.value_or(""), BrowsersLine(port)))
      << browsers.value_or("");
  const std::optional<std::string> history = process.ReadLine();
  EXPECT_TRUE(IsStamped(history.value_or(""), kHistoryLine))
      << history.value_or("");
  LoopbackClient alice(static_cast<std::uint16_t>(std::stoi(port)));
  alice.Send(Wire("MSG|"));
  const std::optional<std::string> connected = process.ReadLine();
  EXPECT_TRUE(IsStamped(connected.value_or(""), "> 127.0.0.1 connected!"))
      << connected.value_or("");
  process.Signal(SIGTERM);
  EXPECT_EQ(process.WaitForExit(), 0);
}

// With --bind the room listens on that address alone: a client reaches it
// there and is refused on another address of the same machine.
TEST(HeadlessTest, BindListensOnTheGivenAddressOnly) {
  namespace ip = boost::asio::ip;
  const struct {
    const char* bound;
    const char* elsewhere;
  } kCases[] = {{"127.0.0.2", "127.0.0.1"}, {"::1", "127.0.0.1"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.bound);
    const ip::address bound = ip::make_address(c.bound);
    const ip::tcp::endpoint elsewhere(ip::make_address(c.elsewhere), 0);
    boost::asio::io_context io;
    // Holds the port on the other address, bound but not listening, so that
    // no other program listens there meanwhile: a connection to it is then
    // refused unless the host listens there too, and a host that tried to
    // listen on every interface fails to start.
    ip::tcp::socket holder(io, elsewhere.protocol());
    std::unique_ptr<ChildProcess> process;
    std::uint16_t port = 0;
    for (int attempt = 0; attempt < 5 && !process; ++attempt) {
      holder.close();
      holder.open(elsewhere.protocol());
      holder.bind(elsewhere);
      port = holder.local_endpoint().port();
      std::vector<std::string> arguments =
          HeadlessArguments("host", std::to_string(port));
      arguments.insert(arguments.end(), {"--bind", c.bound});
      process = std::make_unique<ChildProcess>(Command(arguments));
      const std::optional<std::string> started = process->ReadLine();
      // Another program may have taken the port on the bound address.
      if (!started && process->WaitForExit() == 1) {
        process.reset();
        continue;
      }
      ASSERT_EQ(started, StartLine(std::to_string(port), c.bound))
          << process->Stderr();
    }
    ASSERT_TRUE(process) << "found no port free on " << c.bound;
    LoopbackClient alice(bound, port);
    JoinAndExpect(alice, "alice", Wire("ENT|alice#LST|host\r\nalice#"));
    ip::tcp::socket other(io);
    boost::system::error_code error;
    other.connect({elsewhere.address(), port}, error);
    EXPECT_EQ(error, boost::asio::error::connection_refused);
    process->Signal(SIGTERM);
    EXPECT_EQ(process->WaitForExit(), 0);
  }
}

// Each --web-name is a name a page's WebSocket may come by; others are
// refused.
TEST(HeadlessTest, WebNamesAreTheNamesBrowsersMayUse) {
  const std::string port = std::to_string(UnusedPort());
  std::vector<std::string> arguments = HeadlessArguments("host", port);
  arguments.insert(arguments.end(),
                   {"--web-name", "chat.example", "--web-name=Room.Example"});
  ChildProcess process(Command(arguments));
  ASSERT_EQ(process.ReadLine(), StartLine(port)) << process.Stderr();
  const struct {
    const char* host;
    const char* status;
  } kCases[] = {{"chat.example", "101"},
                {"room.example", "101"},
                {"other.example", "403"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.host);
    LoopbackClient browser(static_cast<std::uint16_t>(std::stoi(port)));
    browser.Send(std::string("GET /ws HTTP/1.1\r\nHost: ") + c.host + ":" +
                 port +
                 "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                 "Sec-WebSocket-Version: 13\r\n"
                 "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
    EXPECT_THAT(browser.ReadUntil("\r\n"),
                StartsWith(std::string("HTTP/1.1 ") + c.status + " "));
  }
  process.Signal(SIGTERM);
  EXPECT_EQ(process.WaitForExit(), 0);
}

TEST(HeadlessTest, BindToAnAddressNotOnThisMachineFailsWithTheReason) {
  const std::string port = std::to_string(UnusedPort());
  std::vector<std::string> arguments = HeadlessArguments("host", port);
  arguments.insert(arguments.end(), {"--bind", "192.0.2.1"});
  ChildProcess process(Command(arguments));
  EXPECT_EQ(process.WaitForExit(), 1);
  EXPECT_EQ(process.Stderr(),
            "oxli: Could not listen on port " + port +
                ": that address is not one of this machine's\n");
  EXPECT_EQ(process.RemainingStdout(), "");
}

// A signal closes every connection at once, with no leave sent to anyone.
TEST(HeadlessTest, SignalsCloseEveryConnectionWithoutAWord) {
  for (int signal_number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal_number);
    RunningHost host = StartHost();
    ASSERT_TRUE(host.process);
    LoopbackClient alice(host.port);
    JoinAndExpect(alice, "alice", Wire("ENT|alice#LST|host\r\nalice#"));
    LoopbackClient lurker(host.port);
    // Its first bytes, unfinished, make it a room client that never joins.
    lurker.Send(Wire("MSG|"));
    EXPECT_EQ(host.process->ReadLine(), "> 127.0.0.1 connected!");
    EXPECT_EQ(host.process->ReadLine(), "alice has joined the room.");
    EXPECT_EQ(host.process->ReadLine(), "> 127.0.0.1 connected!");

    host.process->Signal(signal_number);
    for (LoopbackClient* client : {&alice, &lurker}) {
      EXPECT_EQ(client->ReadToEnd(), std::string());
      EXPECT_EQ(client->end(), boost::asio::error::eof);
    }
    EXPECT_EQ(host.process->WaitForExit(), 0);
    EXPECT_EQ(host.process->RemainingStdout(), "");
  }
}

}  // namespace
}  // namespace oxli::testing
