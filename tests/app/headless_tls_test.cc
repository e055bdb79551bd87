// TLS on the headless host's port, started from its binary as a user would
// start it: the options, the pair kept in the state directory, the start
// lines, TLS and plain clients on one port, and reloading on SIGHUP.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/platform.h"
#include "host/tls/certificate_summary.h"
#include "host/tls/openssl_handles.h"
#include "host/tls/self_signed.h"
#include "host/tls/server_tls.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback_client.h"
#include "tests/support/loopback_expectations.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/tls_client.h"
#include "tests/support/wire_notation.h"

namespace oxli::testing {
namespace {

namespace fs = std::filesystem;
namespace tls = host::tls;
using ::testing::HasSubstr;
using ::testing::StartsWith;

using Environment = std::map<std::string, std::optional<std::string>>;

// Where the host would keep a pair when a test names no state directory:
// never the user's own.
Environment StateIn(const fs::path& directory) {
  return {{"STATE_DIRECTORY", directory.string()},
          {"XDG_STATE_HOME", std::nullopt}};
}

std::vector<std::string> Command(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), OXLI_BINARY);
  return arguments;
}

// A pair for the name, as PEM files in the directory.
struct PairFiles {
  fs::path certificate;
  fs::path key;
  std::string certificate_pem;
  tls::CertificateSummary summary;
};

PairFiles WritePair(const ScratchDirectory& directory, const std::string& name,
                    const std::string& file_prefix) {
  // localhost too, for the test client's check of the name.
  const tls::PemPair pair = tls::MakeSelfSigned(
      {name, "localhost"}, {"127.0.0.1"}, std::chrono::days(30));
  const tls::LoadedTls loaded =
      tls::LoadServerTlsFromPem(pair.certificate, pair.key, "cert", "key");
  return {directory.Write(file_prefix + "cert.pem", pair.certificate),
          directory.Write(file_prefix + "key.pem", pair.key), pair.certificate,
          loaded.tls->summary()};
}

// The start line a certificate gets.
std::string CertificateLine(const tls::CertificateSummary& summary) {
  return "> " + tls::StartLine(summary);
}

std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// The summary of the certificate in a PEM file.
tls::CertificateSummary SummaryOfFile(const fs::path& path) {
  const std::string pem = ReadFile(path);
  tls::BioHandle bio = tls::ReadingBio(pem);
  tls::X509Handle certificate(
      PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  EXPECT_NE(certificate, nullptr) << path;
  if (!certificate) return {};
  return tls::Summarise(certificate.get());
}

struct RunningHost {
  std::unique_ptr<ChildProcess> process;
  std::uint16_t port = 0;
  // Every start line, in order.
  std::vector<std::string> start_lines;
};

// Starts the headless host with the arguments on an unused port and reads
// its start lines up to the history line; tries again when another process
// took the port first. No process when it did not start.
RunningHost StartHost(const std::vector<std::string>& arguments,
                      const Environment& environment) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    RunningHost host;
    host.port = UnusedPort();
    std::vector<std::string> command =
        Command({"--headless", "--nickname", "host", "--port",
                 std::to_string(host.port)});
    command.insert(command.end(), arguments.begin(), arguments.end());
    ChildProcess::Options options;
    options.environment = environment;
    host.process = std::make_unique<ChildProcess>(command, options);
    for (std::optional<std::string> line = host.process->ReadLine(); line;
         line = host.process->ReadLine()) {
      host.start_lines.push_back(*line);
      if (line->starts_with("> The room keeps")) return host;
    }
    const std::optional<int> status = host.process->WaitForExit();
    if (status != 1 ||
        !host.process->Stderr().starts_with("oxli: Could not listen on port")) {
      ADD_FAILURE() << "no start but "
                    << ::testing::PrintToString(host.start_lines)
                    << ", stderr '" << host.process->Stderr() << "'";
      return {};
    }
  }
  ADD_FAILURE() << "found no port to listen on";
  return {};
}

std::vector<std::string> TlsStartLines(std::uint16_t port,
                                       const tls::CertificateSummary& summary) {
  const std::string address =
      base::platform::FirstNonLoopbackIPv4() + ":" + std::to_string(port);
  return {"> Server started on local IP (" + address + ").",
          "> Browsers can join at http://" + address + "/ or https://" +
              address + "/",
          CertificateLine(summary),
          "> The room keeps its last 200 messages, joins and leaves in "
          "memory, until it closes."};
}

// Whether the transcript shows the line by the deadline, after whatever
// else (a TLS connection that said nothing may leave its own lines).
::testing::AssertionResult Shows(ChildProcess& process,
                                 const std::string& line) {
  if (process.WaitUntil(
          [&line](const std::vector<std::string>& lines) {
            return std::find(lines.begin(), lines.end(), line) != lines.end();
          },
          ChildProcess::kPatience)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "no line " << ::testing::PrintToString(line) << " in "
         << ::testing::PrintToString(process.Lines());
}

// Option combinations that make no sense are bad input, as other options
// are: status 2 before anything is made or loaded.
TEST(HeadlessTlsTest, OptionsThatMakeNoSenseExitWithStatusTwoAndSayWhy) {
  const struct {
    std::vector<std::string> arguments;
    const char* message;
  } kCases[] = {
      {{"--headless", "--nickname", "h", "--tls-cert", "c.pem"},
       "oxli: --tls-cert needs --tls-key\n"},
      {{"--headless", "--nickname", "h", "--tls", "--tls-key", "k.pem"},
       "oxli: --tls-key needs --tls-cert\n"},
      {{"--headless", "--nickname", "h", "--require-tls"},
       "oxli: --require-tls needs TLS: add --tls, or --tls-cert and "
       "--tls-key\n"},
      {{"--require-tls"},
       "oxli: --require-tls needs TLS: add --tls, or --tls-cert and "
       "--tls-key\n"},
      {{"--headless", "--nickname", "h", "--tls-cert"},
       "oxli: option '--tls-cert' needs a value\n"},
      {{"--headless", "--nickname", "h", "--tls-cert=", "--tls-key", "k"},
       "oxli: option '--tls-cert' needs a file name\n"},
      {{"--join", "127.0.0.1", "--tls-cert", "c.pem"},
       "oxli: --tls-cert, --tls-key and --require-tls are for hosting, not "
       "for --join\n"},
      {{"--join", "127.0.0.1", "--headless", "--nickname", "h",
        "--require-tls"},
       "oxli: --tls-cert, --tls-key and --require-tls are for hosting, not "
       "for --join\n"},
  };
  ScratchDirectory state;
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    ChildProcess::Options options;
    options.environment = StateIn(state.path());
    ChildProcess process(Command(c.arguments), options);
    EXPECT_EQ(process.WaitForExit(), 2);
    EXPECT_EQ(process.Stderr(),
              c.message + std::string("Try 'oxli --help' for more "
                                      "information.\n"));
    EXPECT_EQ(process.RemainingStdout(), "");
  }
  EXPECT_TRUE(fs::is_empty(state.path()));
}

// TLS that cannot be had stops the start as a history file that cannot be
// used does: status 1, the reason, and no room.
TEST(HeadlessTlsTest, APairThatCannotBeHadStopsTheStartWithStatusOne) {
  ScratchDirectory files;
  const PairFiles first = WritePair(files, "first.test", "first-");
  const PairFiles second = WritePair(files, "second.test", "second-");
  const fs::path missing = files.path() / "missing.pem";
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    Environment environment;
    std::string reason;
  } kCases[] = {
      {"no certificate file",
       {"--tls-cert", missing.string(), "--tls-key", first.key.string()},
       {},
       "cannot read " + missing.string()},
      {"no key file",
       {"--tls-cert", first.certificate.string(), "--tls-key",
        missing.string()},
       {},
       "cannot read " + missing.string()},
      {"a key of another certificate",
       {"--tls-cert", first.certificate.string(), "--tls-key",
        second.key.string()},
       {},
       "the key in " + second.key.string() +
           " does not match the certificate in " + first.certificate.string()},
      {"a certificate file that holds a key",
       {"--tls-cert", first.key.string(), "--tls-key", first.key.string()},
       {},
       first.key.string() + " holds no PEM certificate that loads"},
      {"no state directory for --tls",
       {"--tls"},
       {{"STATE_DIRECTORY", std::nullopt},
        {"XDG_STATE_HOME", std::nullopt},
        {"HOME", std::nullopt}},
       "there is no state directory for a certificate"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> command =
        Command({"--headless", "--nickname", "host", "--port",
                 std::to_string(UnusedPort())});
    command.insert(command.end(), c.arguments.begin(), c.arguments.end());
    ChildProcess::Options options;
    options.environment = c.environment;
    ChildProcess process(command, options);
    EXPECT_EQ(process.WaitForExit(), 1);
    EXPECT_THAT(process.Stderr(), StartsWith("oxli: cannot use TLS: "));
    EXPECT_THAT(process.Stderr(), HasSubstr(c.reason));
    EXPECT_EQ(process.Stderr().find('\n'), process.Stderr().size() - 1);
    EXPECT_EQ(process.RemainingStdout(), "");
  }
}

// Each way to turn TLS on starts the room with the start lines naming the
// certificate new connections get.
TEST(HeadlessTlsTest, EachWayToTurnTlsOnNamesTheCertificateAtTheStart) {
  ScratchDirectory files;
  const PairFiles pair = WritePair(files, "own.test", "");
  const std::string cert = pair.certificate.string();
  const std::string key = pair.key.string();
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    // Whether the certificate is the one made in the state directory.
    bool self_signed;
  } kCases[] = {
      {"--tls alone", {"--tls"}, true},
      {"a pair", {"--tls-cert", cert, "--tls-key", key}, false},
      {"a pair with --tls",
       {"--tls", "--tls-key=" + key, "--tls-cert=" + cert},
       false},
      {"--require-tls with --tls", {"--require-tls", "--tls"}, true},
      {"--require-tls with a pair",
       {"--tls-cert", cert, "--tls-key", key, "--require-tls"},
       false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory state;
    RunningHost host = StartHost(c.arguments, StateIn(state.path()));
    ASSERT_TRUE(host.process);
    EXPECT_EQ(fs::exists(state.path() / "key.pem"), c.self_signed);
    const tls::CertificateSummary summary =
        c.self_signed ? SummaryOfFile(state.path() / "certificate.pem")
                      : pair.summary;
    EXPECT_EQ(host.start_lines, TlsStartLines(host.port, summary));
    host.process->Signal(SIGTERM);
    EXPECT_EQ(host.process->WaitForExit(), 0);
    EXPECT_EQ(host.process->Stderr(), "");
  }
}

// --tls makes its pair once, in the state directory systemd names or else
// the user's, the key the owner's alone, and the next start shows the same
// certificate, so a fingerprint a client pinned stays good.
TEST(HeadlessTlsTest, TlsAloneMakesThePairOnceAndKeepsIt) {
  const struct {
    const char* variable;
    // Where under the variable's directory the pair goes.
    const char* below;
  } kCases[] = {
      {"STATE_DIRECTORY", ""},
      {"XDG_STATE_HOME", "oxli"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.variable);
    ScratchDirectory state;
    // HOME too, so that a pair that went to the wrong place is not the
    // user's.
    Environment environment{{"STATE_DIRECTORY", std::nullopt},
                            {"XDG_STATE_HOME", std::nullopt},
                            {"HOME", (state.path() / "home").string()}};
    environment[c.variable] = state.path().string();
    const fs::path kept = state.path() / c.below;
    std::string first_line;
    std::string first_key;
    for (int start = 0; start < 2; ++start) {
      SCOPED_TRACE(start == 0 ? "first start" : "second start");
      RunningHost host = StartHost({"--tls"}, environment);
      ASSERT_TRUE(host.process);
      ASSERT_EQ(host.start_lines.size(), 4U);
      const tls::CertificateSummary summary =
          SummaryOfFile(kept / "certificate.pem");
      EXPECT_EQ(host.start_lines[2], CertificateLine(summary));
      EXPECT_THAT(summary.valid_until, StartsWith("20"));
      EXPECT_EQ(fs::status(kept / "key.pem").permissions() & fs::perms::all,
                fs::perms::owner_read | fs::perms::owner_write);
      const std::string key = ReadFile(kept / "key.pem");
      if (start == 0) {
        first_line = host.start_lines[2];
        first_key = key;
      } else {
        EXPECT_EQ(host.start_lines[2], first_line);
        EXPECT_EQ(key, first_key);
      }
      host.process->Signal(SIGTERM);
      EXPECT_EQ(host.process->WaitForExit(), 0);
    }
  }
}

// One port, both kinds: a room client over TLS and a plain one share the
// room, lines both ways, and a browser gets the page over TLS.
TEST(HeadlessTlsTest, ServesTlsAndPlainClientsOnOnePort) {
  ScratchDirectory state;
  RunningHost host = StartHost({"--tls"}, StateIn(state.path()));
  ASSERT_TRUE(host.process);
  ChildProcess& process = *host.process;

  // The pair made for this machine names localhost, and the client checks
  // it against the file kept.
  TlsClient secret(host.port,
                   {.trusted = {ReadFile(state.path() / "certificate.pem")}});
  ASSERT_FALSE(secret.handshake()) << secret.handshake().message();
  secret.Send(Wire("CON|ada#"));
  const std::string ada_joined = Wire("ENT|ada#LST|host\r\nada#");
  EXPECT_EQ(secret.Read(ada_joined.size()), ada_joined);
  EXPECT_EQ(process.ReadLine(), "> 127.0.0.1 connected!");
  EXPECT_EQ(process.ReadLine(), "ada has joined the room.");

  LoopbackClient plain(host.port);
  JoinAndExpect(plain, "bob", Wire("ENT|bob#LST|host\r\nada\r\nbob#"));
  const std::string bob_joined = Wire("ENT|bob#");
  EXPECT_EQ(secret.Read(bob_joined.size()), bob_joined);

  secret.Send(Wire("MSG|ada|over tls#"));
  EXPECT_TRUE(Receives(plain, Wire("MSG|ada|over tls#")));
  plain.Send(Wire("MSG|bob|in the clear#"));
  const std::string from_bob = Wire("MSG|bob|in the clear#");
  EXPECT_EQ(secret.Read(Wire("MSG|ada|over tls#").size()),
            Wire("MSG|ada|over tls#"));
  EXPECT_EQ(secret.Read(from_bob.size()), from_bob);

  // What the browsers' line names: the page over https:// on the same port.
  TlsClient browser(host.port,
                    {.trusted = {ReadFile(state.path() / "certificate.pem")}});
  ASSERT_FALSE(browser.handshake()) << browser.handshake().message();
  browser.Send("GET / HTTP/1.1\r\nHost: localhost\r\n\r\n");
  EXPECT_EQ(browser.ReadUntil("\r\n"), "HTTP/1.1 200 OK\r\n");

  process.Signal(SIGTERM);
  EXPECT_EQ(process.WaitForExit(), 0);
}

// SIGHUP loads the pair again: a new connection gets the new certificate
// and the transcript names it; a broken pair leaves the one in use, and the
// transcript says why. The host never ends on it.
TEST(HeadlessTlsTest, SighupLoadsTheReplacedPairOrKeepsTheOldAndSaysWhy) {
  ScratchDirectory files;
  const PairFiles first = WritePair(files, "first.test", "");
  RunningHost host = StartHost({"--tls-cert", first.certificate.string(),
                                "--tls-key", first.key.string()},
                               {});
  ASSERT_TRUE(host.process);
  ChildProcess& process = *host.process;
  {
    TlsClient client(host.port, {.trusted = {first.certificate_pem}});
    ASSERT_FALSE(client.handshake()) << client.handshake().message();
    EXPECT_EQ(client.Fingerprint(), first.summary.sha256);
  }

  // Replaced in place, as a renewal does.
  ScratchDirectory renewal;
  const PairFiles second = WritePair(renewal, "second.test", "");
  fs::copy_file(second.certificate, first.certificate,
                fs::copy_options::overwrite_existing);
  fs::copy_file(second.key, first.key, fs::copy_options::overwrite_existing);
  const TlsClient::Options trust_either{
      .trusted = {first.certificate_pem, second.certificate_pem}};
  process.Signal(SIGHUP);
  EXPECT_TRUE(
      Shows(process, "TLS: reloaded, certificate for second.test, SHA-256 " +
                         second.summary.sha256 + ", valid until " +
                         second.summary.valid_until + "."));
  {
    TlsClient client(host.port, trust_either);
    ASSERT_FALSE(client.handshake()) << client.handshake().message();
    EXPECT_EQ(client.Fingerprint(), second.summary.sha256);
  }

  // A key of another certificate: the second pair stays in use.
  fs::copy_file(WritePair(renewal, "third.test", "third-").key, first.key,
                fs::copy_options::overwrite_existing);
  process.Signal(SIGHUP);
  EXPECT_TRUE(Shows(process, "TLS: kept the certificate in use: the key in " +
                                 first.key.string() +
                                 " does not match the certificate in " +
                                 first.certificate.string() + "."));
  {
    TlsClient client(host.port, trust_either);
    ASSERT_FALSE(client.handshake()) << client.handshake().message();
    EXPECT_EQ(client.Fingerprint(), second.summary.sha256);
  }

  process.Signal(SIGTERM);
  EXPECT_EQ(process.WaitForExit(), 0);
  EXPECT_EQ(process.Stderr(), "");
}

// Without TLS there is nothing to load, and SIGHUP does not end the room
// either: the host is still there to take SIGTERM, and exits as after it.
TEST(HeadlessTlsTest, SighupWithoutTlsLeavesTheRoomOpen) {
  RunningHost host = StartHost({}, {});
  ASSERT_TRUE(host.process);
  ASSERT_EQ(host.start_lines.size(), 3U);
  host.process->Signal(SIGHUP);
  LoopbackClient alice(host.port);
  JoinAndExpect(alice, "alice", Wire("ENT|alice#LST|host\r\nalice#"));
  EXPECT_EQ(host.process->ReadLine(), "> 127.0.0.1 connected!");
  EXPECT_EQ(host.process->ReadLine(), "alice has joined the room.");
  host.process->Signal(SIGTERM);
  EXPECT_EQ(host.process->WaitForExit(), 0);
  EXPECT_EQ(host.process->RemainingStdout(), "");
}

}  // namespace
}  // namespace oxli::testing
