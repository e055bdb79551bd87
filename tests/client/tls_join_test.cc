// The client over real TLS on loopback, against a host played by the test:
// which certificates it trusts, what it pins and refuses, and where it sends
// a password or invite.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/ip/address.hpp>
#include <future>
#include <memory>
#include <string>

#include "client/certificate_trust.h"
#include "client/chat_client.h"
#include "client/join_error.h"
#include "tests/support/recording_client_view.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/scripted_host.h"
#include "tests/support/tls_scripted_host.h"
#include "tests/support/wire_notation.h"

namespace oxli::testing {
namespace {

using client::ClientEvent;
using client::JoinError;
using client::JoinOptions;
using Kind = client::ClientEvent::Kind;

constexpr client::ClientTiming kQuickTiming{
    .first_pause = std::chrono::milliseconds(20),
    .longest_pause = std::chrono::milliseconds(80),
};

const std::string kJoin = Wire("CON|ada|oxli/1#");
const std::string kOffer = "OXL|1|8071|seq time history bye#";

// A certificate naming another machine.
const TestCertificate& Elsewhere() {
  static const TestCertificate made =
      MakeTestCertificate({"elsewhere.example"}, {"192.0.2.7"});
  return made;
}

// The join's answer comes after the TLS handshake, which needs the host's
// side, played on the test's thread: so the join is started first, and its
// answer taken after the host accepted.
std::future<std::error_code> StartJoin(client::ChatClient& client,
                                       const client::Destination& where,
                                       JoinOptions options = {}) {
  auto answer = std::make_shared<std::promise<std::error_code>>();
  std::future<std::error_code> answered = answer->get_future();
  client.JoinAsync(
      where, "ada", std::move(options),
      [answer](std::error_code error) { answer->set_value(error); });
  return answered;
}

std::vector<ClientEvent> OfKind(const std::vector<ClientEvent>& events,
                                Kind kind) {
  std::vector<ClientEvent> found;
  for (const ClientEvent& event : events)
    if (event.kind == kind) found.push_back(event);
  return found;
}

TEST(TlsJoinTest, ACertificateTheAuthoritiesVerifyNeedsNoPinAndGetsItsName) {
  // The certificates are their own authorities: trusted as such, each
  // verifies for the names it holds.
  ScratchDirectory scratch;
  const client::TlsSettings settings{
      .extra_authorities_file =
          scratch
              .Write("authorities.pem", LoopbackCertificate().pem.certificate +
                                            Elsewhere().pem.certificate)
              .string()};
  TlsScriptedHost host(LoopbackCertificate());
  RecordingClientView view;
  client::ChatClient client(view, kQuickTiming, settings);
  client::Destination by_name = host.destination();
  by_name.host = "localhost";
  // localhost may resolve to ::1 first, where nothing listens.
  std::future<std::error_code> answer = StartJoin(client, by_name);
  std::unique_ptr<TlsScriptedHost::Side> side = host.Accept();
  ASSERT_NE(side, nullptr);
  EXPECT_FALSE(answer.get());
  EXPECT_EQ(side->ReadUntil(kJoin), kJoin);
  EXPECT_EQ(side->server_name(), "localhost");
  side->Send(Wire(kOffer + "HIS|0#NOW#ENT|ada#LST|host\r\nada#"));
  ASSERT_TRUE(view.WaitForKind(Kind::kUserList));
  EXPECT_THAT(OfKind(view.events(), Kind::kCertificateTrusted),
              ::testing::IsEmpty());

  // A certificate that verifies but names another machine does not.
  TlsScriptedHost other(Elsewhere());
  RecordingClientView refused_view;
  client::ChatClient refused(refused_view, kQuickTiming, settings);
  answer = StartJoin(refused, other.destination());
  std::unique_ptr<TlsScriptedHost::Side> other_side = other.Accept();
  ASSERT_NE(other_side, nullptr);
  EXPECT_EQ(answer.get(), JoinError::kCertificateUntrusted);
  EXPECT_EQ(other_side->ReadToEnd(), "");
}

TEST(TlsJoinTest,
     AnUnverifiedCertificateIsRefusedUnlessItsFingerprintIsPinned) {
  TlsScriptedHost host(LoopbackCertificate());
  RecordingClientView view;
  client::ChatClient client(view, kQuickTiming);
  std::future<std::error_code> answer = StartJoin(client, host.destination());
  std::unique_ptr<TlsScriptedHost::Side> side = host.Accept();
  ASSERT_NE(side, nullptr);
  EXPECT_EQ(answer.get(), JoinError::kCertificateUntrusted);
  // Nothing was sent: not even the name.
  EXPECT_EQ(side->ReadToEnd(), "");
  ASSERT_TRUE(view.WaitForKind(Kind::kCertificateRefused));
  const ClientEvent refused = view.events().back();
  EXPECT_EQ(refused.fingerprint, LoopbackCertificate().sha256);
  EXPECT_EQ(refused.pinned, "");
  EXPECT_EQ(refused.where, host.where());

  // Pinned, it joins, and says so.
  answer = StartJoin(client, host.destination(),
                     {.pinned_sha256 = LoopbackCertificate().sha256});
  side = host.Accept();
  ASSERT_NE(side, nullptr);
  EXPECT_FALSE(answer.get());
  EXPECT_EQ(side->ReadUntil(kJoin), kJoin);
  ASSERT_TRUE(view.WaitForKind(Kind::kCertificateTrusted));
  EXPECT_EQ(OfKind(view.events(), Kind::kCertificateTrusted).back().fingerprint,
            LoopbackCertificate().sha256);

  // Back after a lost connection, the same certificate is trusted again...
  side->Close();
  side = host.Accept();
  ASSERT_NE(side, nullptr);
  EXPECT_EQ(side->ReadUntil(kJoin), kJoin);
  // ...and another is refused, once: the client waits to be asked again
  // instead of trying it in a loop.
  host.UseCertificate(RenewedLoopbackCertificate());
  side->Close();
  side = host.Accept();
  ASSERT_NE(side, nullptr);
  EXPECT_EQ(side->ReadToEnd(), "");
  ASSERT_TRUE(view.WaitForKind(Kind::kCertificateRefused, 2));
  const ClientEvent changed = view.events().back();
  EXPECT_EQ(changed.kind, Kind::kCertificateRefused);
  EXPECT_EQ(changed.pinned, LoopbackCertificate().sha256);
  EXPECT_EQ(changed.fingerprint, RenewedLoopbackCertificate().sha256);
  // An idle client takes the next join; a reconnecting one would refuse it.
  answer = StartJoin(client, host.destination(),
                     {.pinned_sha256 = LoopbackCertificate().sha256});
  side = host.Accept();
  ASSERT_NE(side, nullptr);
  EXPECT_EQ(answer.get(), JoinError::kCertificateChanged);
}

TEST(TlsJoinTest, TheFirstCertificateSeenIsKeptForTheReconnects) {
  TlsScriptedHost host(LoopbackCertificate());
  RecordingClientView view;
  client::ChatClient client(view, kQuickTiming);
  std::future<std::error_code> answer =
      StartJoin(client, host.destination(), {.trust_first_seen = true});
  std::unique_ptr<TlsScriptedHost::Side> side = host.Accept();
  ASSERT_NE(side, nullptr);
  EXPECT_FALSE(answer.get());
  EXPECT_EQ(side->ReadUntil(kJoin), kJoin);
  ASSERT_TRUE(view.WaitForKind(Kind::kCertificateTrusted));
  host.UseCertificate(RenewedLoopbackCertificate());
  side->Close();
  side = host.Accept();
  ASSERT_NE(side, nullptr);
  EXPECT_EQ(side->ReadToEnd(), "");
  ASSERT_TRUE(view.WaitForKind(Kind::kCertificateRefused));
  EXPECT_EQ(view.events().back().pinned, LoopbackCertificate().sha256);
}

TEST(TlsJoinTest, APasswordAndAnInviteGoInTheJoinOverTlsOrToLoopbackOnly) {
  const JoinOptions secrets{.password = "sesame", .invite = "tok"};
  const std::string join = Wire("CON|ada|oxli/1|password=sesame|invite=tok#");
  {
    TlsScriptedHost host(LoopbackCertificate());
    RecordingClientView view;
    client::ChatClient client(view, kQuickTiming);
    JoinOptions options = secrets;
    options.pinned_sha256 = LoopbackCertificate().sha256;
    std::future<std::error_code> answer =
        StartJoin(client, host.destination(), options);
    std::unique_ptr<TlsScriptedHost::Side> side = host.Accept();
    ASSERT_NE(side, nullptr);
    EXPECT_FALSE(answer.get());
    EXPECT_EQ(side->ReadUntil(join), join);
  }
  {
    ScriptedHost host;
    RecordingClientView view;
    client::ChatClient client(view, kQuickTiming);
    EXPECT_FALSE(client.Join(host.destination(), "ada", secrets));
    std::unique_ptr<LoopbackClient> side =
        host.Accept(LoopbackClient::kPatience);
    ASSERT_NE(side, nullptr);
    EXPECT_EQ(side->ReadUntil(join), join);
  }
  // To another machine in the clear: refused before any connection (the
  // documentation network's address is never reached).
  RecordingClientView view;
  client::ChatClient client(view, kQuickTiming);
  for (const JoinOptions& options :
       {JoinOptions{.password = "sesame"}, JoinOptions{.invite = "tok"}}) {
    EXPECT_EQ(client.Join({"192.0.2.1", 4800}, "ada", options),
              JoinError::kSecretInClear);
  }
}

TEST(TlsJoinTest, OnlyTlsOrLoopbackMayCarryASecret) {
  const struct {
    const char* address;
    bool plain;
  } kCases[] = {
      {"127.0.0.1", true},        {"127.8.9.10", true},   {"::1", true},
      {"::ffff:127.0.0.1", true}, {"10.0.0.1", false},    {"192.0.2.1", false},
      {"::ffff:10.0.0.1", false}, {"2001:db8::1", false}, {"::", false},
  };
  for (const auto& row : kCases) {
    const auto address = boost::asio::ip::make_address(row.address);
    EXPECT_EQ(client::MaySendSecret(false, address), row.plain) << row.address;
    EXPECT_TRUE(client::MaySendSecret(true, address)) << row.address;
  }
}

TEST(TlsJoinTest, AFingerprintIsReadAsTypedInAnyCaseWithOrWithoutColons) {
  const std::string canonical = LoopbackCertificate().sha256;
  std::string bare;
  for (const char c : canonical)
    if (c != ':') bare.push_back(static_cast<char>(std::tolower(c)));
  for (const std::string& typed :
       {canonical, "SHA256:" + canonical, "sha256:" + bare, bare}) {
    EXPECT_EQ(client::ReadFingerprint(typed), canonical) << typed;
  }
  for (const std::string& typed : {std::string("SHA256:"), bare.substr(2),
                                   bare + "00", "SHA256:x" + bare.substr(1),
                                   canonical.substr(1) + "0", "SHA1:" + bare}) {
    EXPECT_EQ(client::ReadFingerprint(typed), std::nullopt) << typed;
  }
}

TEST(TlsJoinTest, AWrongOrMissingPasswordSendsTheClientAwayForGood) {
  ScriptedHost host;
  RecordingClientView view;
  client::ChatClient client(view, kQuickTiming);
  EXPECT_FALSE(client.Join(host.destination(), "ada"));
  std::unique_ptr<LoopbackClient> side = host.AcceptJoin("ada");
  ASSERT_NE(side, nullptr);
  side->Send(
      Wire("OXL|1|8071|seq time history bye password invite#"
           "BYE|password|A password is needed.#"));
  ASSERT_TRUE(view.WaitForKind(Kind::kSentAway));
  EXPECT_EQ(view.events().back().code, protocol::ByeCode::kPassword);
  // Not trying again by itself: the next join is taken, with the password.
  EXPECT_FALSE(client.Join(host.destination(), "ada", {.password = "sesame"}));
  side = host.Accept(LoopbackClient::kPatience);
  ASSERT_NE(side, nullptr);
  const std::string join = Wire("CON|ada|oxli/1|password=sesame#");
  EXPECT_EQ(side->ReadUntil(join), join);
}

}  // namespace
}  // namespace oxli::testing
