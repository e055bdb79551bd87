// The client against the real host over TLS on loopback: a self-signed
// certificate pinned, a password room.
#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "client/chat_client.h"
#include "client/join_error.h"
#include "host/access/room_password.h"
#include "host/chat_host.h"
#include "host/tls/reloadable_tls.h"
#include "host/tls/self_signed.h"
#include "tests/host/waiting_room_view.h"
#include "tests/support/loopback_client.h"
#include "tests/support/recording_client_view.h"
#include "tests/support/scratch_directory.h"

namespace oxli::testing {
namespace {

using Kind = client::ClientEvent::Kind;

TEST(RealHostTlsTest, JoinsAPasswordRoomOverTlsWithThePinnedCertificate) {
  ScratchDirectory directory;
  const host::tls::KeptPair kept =
      host::tls::KeepSelfSigned(directory.path(), {"localhost"}, {"127.0.0.1"});
  ASSERT_TRUE(kept.error.empty()) << kept.error;
  host::tls::ReloadableTls::Opened opened = host::tls::ReloadableTls::Open(
      kept.paths, std::chrono::steady_clock::now());
  ASSERT_NE(opened.holder, nullptr) << opened.error;
  std::shared_ptr<host::tls::ReloadableTls> tls(std::move(opened.holder));
  const std::string fingerprint = tls->Current()->summary().sha256;

  WaitingRoomView room_view;
  host::ChatHost host(room_view, host::RoomLimits::None());
  host.UseTls(tls);
  host.UsePassword(host::access::RoomPassword::FromText("sesame"));
  const std::uint16_t port = ListenOnUnusedPort(
      [&](std::uint16_t p) { return !host.StartListening(p, "host"); });
  ASSERT_NE(port, 0);
  const client::Destination where{"127.0.0.1", port, true};

  RecordingClientView untrusted_view;
  client::ChatClient untrusted(untrusted_view);
  EXPECT_EQ(untrusted.Join(where, "eve"),
            client::JoinError::kCertificateUntrusted);
  ASSERT_TRUE(untrusted_view.WaitForKind(Kind::kCertificateRefused));
  EXPECT_EQ(untrusted_view.events().back().fingerprint, fingerprint);

  RecordingClientView wrong_view;
  client::ChatClient wrong(wrong_view);
  EXPECT_FALSE(wrong.Join(where, "mallory",
                          {.password = "open", .pinned_sha256 = fingerprint}));
  ASSERT_TRUE(wrong_view.WaitForKind(Kind::kSentAway));
  EXPECT_EQ(wrong_view.events().back().code, protocol::ByeCode::kPassword);

  RecordingClientView view;
  client::ChatClient ada(view);
  EXPECT_FALSE(ada.Join(where, "ada",
                        {.password = "sesame", .pinned_sha256 = fingerprint}));
  ASSERT_TRUE(view.WaitForKind(Kind::kUserList));
  ASSERT_TRUE(ada.SendLine("over tls"));
  ASSERT_TRUE(view.WaitFor(Message("ada", "over tls")));
  ada.Leave();
  EXPECT_TRUE(room_view.WaitFor(host::RoomEvent::Left("ada")));
}

}  // namespace
}  // namespace oxli::testing
