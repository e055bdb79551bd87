// Joining from the terminal over TLS, through the binary, against a host
// over real TLS played by the test: certificates trusted once and pinned,
// refused when they change, and the password and invite, which go only
// where nobody can read them on the way.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/loopback_expectations.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/scripted_host.h"
#include "tests/support/tls_scripted_host.h"
#include "tests/support/wire_notation.h"

namespace oxli::testing {
namespace {

using ::testing::HasSubstr;

const std::string kJoin = Wire("CON|bot|oxli/1#");
const std::string kOffer = "OXL|1|8071|seq time history bye#";

// Each test keeps its pins in settings of its own, which the clients it
// starts inherit.
class JoinTerminalTlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", settings_.path().c_str(), 1);
  }

  std::vector<std::string> Bot(const std::string& where,
                               std::vector<std::string> more = {}) {
    std::vector<std::string> command = {OXLI_BINARY,  "--join",     where,
                                        "--headless", "--nickname", "bot"};
    command.insert(command.end(), more.begin(), more.end());
    return command;
  }

  // A run that joins: in, then the end of input leaves and the host closes.
  void JoinsAndLeaves(TlsScriptedHost& host,
                      std::vector<std::string> more = {}) {
    ChildProcess bot(Bot("tls://" + host.where(), std::move(more)));
    std::unique_ptr<TlsScriptedHost::Side> side = host.Accept();
    ASSERT_NE(side, nullptr);
    EXPECT_EQ(side->ReadUntil(kJoin), kJoin);
    side->Send(Wire(kOffer + "HIS|0#NOW#ENT|bot#LST|host\r\nbot#"));
    bot.CloseStdin();
    // The client ends its TLS properly, then the host closes.
    EXPECT_EQ(side->ReadToEnd(), "");
    side->Close();
    EXPECT_EQ(bot.WaitForExit(), 0) << bot.Stderr();
  }

  ScratchDirectory settings_;
};

TEST_F(JoinTerminalTlsTest, TrustedOnFirstUseThenPinnedThenAChangeIsRefused) {
  TlsScriptedHost host(LoopbackCertificate());
  const std::string where = host.where();
  {
    ChildProcess bot(Bot("tls://" + where, {"--trust-on-first-use"}));
    std::unique_ptr<TlsScriptedHost::Side> side = host.Accept();
    ASSERT_NE(side, nullptr);
    EXPECT_EQ(side->ReadUntil(kJoin), kJoin);
    EXPECT_EQ(bot.ReadLine(), "> The certificate of " + where +
                                  " is trusted by its fingerprint, SHA-256 " +
                                  LoopbackCertificate().sha256 + ".");
    bot.CloseStdin();
    EXPECT_EQ(side->ReadToEnd(), "");
    side->Close();
    EXPECT_EQ(bot.WaitForExit(), 0) << bot.Stderr();
  }
  // The next run asks nothing: the pin holds.
  JoinsAndLeaves(host);

  host.UseCertificate(RenewedLoopbackCertificate());
  ChildProcess bot(Bot("tls://" + where, {"--trust-on-first-use"}));
  std::unique_ptr<TlsScriptedHost::Side> side = host.Accept();
  ASSERT_NE(side, nullptr);
  EXPECT_EQ(side->ReadToEnd(), "");
  EXPECT_EQ(bot.WaitForExit(), 5);
  const std::string warning = bot.Stderr();
  EXPECT_THAT(warning, HasSubstr("WARNING: the certificate of " + where +
                                 " has changed!"));
  EXPECT_THAT(warning, HasSubstr(LoopbackCertificate().sha256));
  EXPECT_THAT(warning, HasSubstr(RenewedLoopbackCertificate().sha256));
  std::string line = where;
  line.replace(line.find(':'), 1, "%3A");
  EXPECT_THAT(warning,
              HasSubstr("remove the line " + line +
                        "=… under "
                        "[sha256] in " +
                        (settings_.path() / "oxli" / "pins.conf").string()));
}

TEST_F(JoinTerminalTlsTest, AnUnverifiedCertificateNeedsItsFingerprint) {
  TlsScriptedHost host(LoopbackCertificate());
  const std::string where = host.where();
  {
    ChildProcess bot(Bot("tls://" + where));
    std::unique_ptr<TlsScriptedHost::Side> side = host.Accept();
    ASSERT_NE(side, nullptr);
    EXPECT_EQ(side->ReadToEnd(), "");
    EXPECT_EQ(bot.WaitForExit(), 5);
    EXPECT_EQ(bot.Stderr(),
              "oxli: The certificate of " + where +
                  " is not signed by an authority this machine trusts (it "
                  "may be self-signed). Its SHA-256 fingerprint is " +
                  LoopbackCertificate().sha256 +
                  ". If that is the room's (its host's start line shows it), "
                  "join again with --fingerprint SHA256:" +
                  LoopbackCertificate().sha256 +
                  ", or with --trust-on-first-use to trust the one it "
                  "shows.\n");
  }
  {
    ChildProcess bot(Bot(
        "tls://" + where,
        {"--fingerprint", "SHA256:" + RenewedLoopbackCertificate().sha256}));
    std::unique_ptr<TlsScriptedHost::Side> side = host.Accept();
    ASSERT_NE(side, nullptr);
    EXPECT_EQ(side->ReadToEnd(), "");
    EXPECT_EQ(bot.WaitForExit(), 5);
    EXPECT_EQ(bot.Stderr(), "oxli: The certificate of " + where +
                                " has the SHA-256 fingerprint " +
                                LoopbackCertificate().sha256 +
                                ", not the one given with --fingerprint (" +
                                RenewedLoopbackCertificate().sha256 +
                                "); not joining.\n");
  }
  // Typed without colons in lower case, over --tls, it joins and is pinned.
  std::string typed;
  for (const char c : LoopbackCertificate().sha256)
    if (c != ':') typed.push_back(static_cast<char>(std::tolower(c)));
  JoinsAndLeaves(host, {"--fingerprint", "sha256:" + typed});
  JoinsAndLeaves(host);
}

TEST_F(JoinTerminalTlsTest, APasswordOrInviteGoesInTheJoinAndARefusalEnds) {
  const std::string file =
      settings_.Write("password", "open sesame\r\nsecond line\n").string();
  const struct {
    std::vector<std::string> more;
    const char* join;
    const char* bye;
    const char* reason;
  } kCases[] = {
      {{"--password-file", file},
       "CON|bot|oxli/1|password=open sesame#",
       "BYE|password|Wrong password.#",
       "Could not join WHERE: Wrong password.\n"},
      {{"--invite", "tok-1"},
       "CON|bot|oxli/1|invite=tok-1#",
       "BYE|password|This invite is not valid.#",
       "Could not join WHERE: This invite is not valid.\n"},
      {{},
       "CON|bot|oxli/1#",
       "BYE|password|A password is needed.#",
       "Could not join WHERE: A password is needed. The room wants a "
       "password: give it with --password-file FILE, or an invite with "
       "--invite TOKEN.\n"},
  };
  for (const auto& row : kCases) {
    ScriptedHost host;
    ChildProcess bot(Bot(host.where(), row.more));
    std::unique_ptr<LoopbackClient> side =
        host.Accept(LoopbackClient::kPatience);
    ASSERT_NE(side, nullptr) << row.join;
    EXPECT_TRUE(Receives(*side, Wire(row.join)));
    side->Send(Wire("OXL|1|8071|seq time history bye password invite#") +
               Wire(row.bye));
    EXPECT_EQ(bot.WaitForExit(), 5) << row.join;
    std::string reason = row.reason;
    reason.replace(reason.find("WHERE"), 5, host.where());
    EXPECT_EQ(bot.Stderr(), "oxli: " + reason) << row.join;
  }
}

TEST_F(JoinTerminalTlsTest, NoPasswordOrInviteGoesInTheClearToAnotherMachine) {
  const std::string file = settings_.Write("password", "sesame\n").string();
  // The documentation network's address: refused before connecting, so it
  // is never reached.
  for (const std::vector<std::string>& more :
       {std::vector<std::string>{"--password-file", file},
        std::vector<std::string>{"--invite", "tok"}}) {
    ChildProcess bot(Bot("192.0.2.1:4800", more));
    EXPECT_EQ(bot.WaitForExit(), 5) << more[0];
    EXPECT_EQ(bot.Stderr(),
              "oxli: Could not connect to 192.0.2.1:4800: a password or "
              "invite is never sent unencrypted to another machine; join "
              "with tls://\n")
        << more[0];
  }
}

}  // namespace
}  // namespace oxli::testing
