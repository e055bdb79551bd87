// TLS on the room's own port, beside plain connections: the real socket
// component and room on a network thread of their own, and real TLS clients
// (Asio's SSL stream, Beast's WebSocket over it) on loopback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/ssl.h>

#include <array>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "host/net/asio_socket_component.h"
#include "host/net/socket_options.h"
#include "host/room/room.h"
#include "host/tls/reloadable_tls.h"
#include "host/tls/self_signed.h"
#include "host/web/web_responses.h"
#include "tests/host/room_fixture.h"
#include "tests/host/waiting_room_view.h"
#include "tests/support/loopback_client.h"
#include "tests/support/loopback_expectations.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/tls_client.h"
#include "tests/support/wire_notation.h"

namespace oxli::testing {
namespace {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
using asio::ip::make_address;
using asio::ip::tcp;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Clock = std::chrono::steady_clock;

// A pair kept in a directory of its own, the way the host keeps one.
struct KeptTestPair {
  KeptTestPair() {
    kept = host::tls::KeepSelfSigned(directory.path(), {"localhost"},
                                     {"127.0.0.1"});
    EXPECT_TRUE(kept.error.empty()) << kept.error;
    certificate = directory.Read("certificate.pem");
  }

  // Writes a new pair over the files.
  std::string Replace() {
    const host::tls::PemPair pair = host::tls::MakeSelfSigned(
        {"localhost"}, {"127.0.0.1"}, std::chrono::days(2));
    std::ofstream(kept.paths.certificate, std::ios::trunc) << pair.certificate;
    std::ofstream(kept.paths.key, std::ios::trunc) << pair.key;
    return pair.certificate;
  }

  ScratchDirectory directory;
  host::tls::KeptPair kept;
  std::string certificate;
};

struct PortOptions {
  std::chrono::milliseconds handshake_deadline = limits::kTlsHandshakeDeadline;
  host::RoomLimits limits = host::RoomLimits::None();
  bool require_tls = false;
  std::function<bool(const asio::ip::address&)> exempt;
};

// The room on its port, as the host runs it, serving TLS with the pair.
class TlsPort {
 public:
  // Runs f on the network thread and returns what it returned.
  template <typename F>
  auto OnNetwork(F f) {
    std::packaged_task<decltype(f())()> task(std::move(f));
    auto result = task.get_future();
    asio::post(io_, [&task] { task(); });
    return result.get();
  }

  TlsPort(std::shared_ptr<host::tls::ReloadableTls> tls,
          const PortOptions& options = {})
      : sockets_(io_, room_, /*writer_threads=*/1, options.limits),
        room_(sockets_, view_, options.limits),
        thread_([this] { io_.run(); }) {
    port_ = ListenOnUnusedPort([&](std::uint16_t port) {
      return !OnNetwork([&] {
        sockets_.SetTlsHandshakeDeadline(options.handshake_deadline);
        sockets_.UseTls(tls);
        sockets_.RequireTls(options.require_tls);
        if (options.exempt) sockets_.ExemptFromRequiredTls(options.exempt);
        return room_.Start(port, "host");
      });
    });
    EXPECT_NE(port_, 0);
  }

  ~TlsPort() {
    work_.reset();
    io_.stop();
    thread_.join();
  }

  std::uint16_t port() const { return port_; }
  WaitingRoomView& view() { return view_; }
  std::uint64_t faults() {
    return OnNetwork([this] { return room_.connection_faults(); });
  }

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_{
      asio::make_work_guard(io_)};
  WaitingRoomView view_;
  host::AsioSocketComponent sockets_;
  host::Room room_;
  std::thread thread_;
  std::uint16_t port_ = 0;
};

std::shared_ptr<host::tls::ReloadableTls> OpenPair(const KeptTestPair& pair) {
  host::tls::ReloadableTls::Opened opened =
      host::tls::ReloadableTls::Open(pair.kept.paths, Clock::now());
  EXPECT_NE(opened.holder, nullptr) << opened.error;
  return std::move(opened.holder);
}

asio::ip::address Loopback(const char* address) {
  return make_address(address);
}

TlsClient::Options Trusting(const std::string& certificate,
                            const char* source = "127.0.0.1") {
  TlsClient::Options options;
  options.trusted = {certificate};
  options.source = Loopback(source);
  return options;
}

// Beast's WebSocket over TLS, as a page served over https opens it; every
// wait has a deadline.
class WssClient {
 public:
  WssClient(std::uint16_t port, const std::string& certificate)
      : context_(ssl::context::tls_client), stream_(io_, context_) {
    context_.add_certificate_authority(asio::buffer(certificate));
    context_.set_verify_mode(ssl::verify_peer);
    beast::get_lowest_layer(stream_).connect(
        {asio::ip::address_v4::loopback(), port});
    const std::string host = "127.0.0.1:" + std::to_string(port);
    stream_.set_option(beast::websocket::stream_base::decorator(
        [host](beast::websocket::request_type& request) {
          request.set(beast::http::field::origin, "https://" + host);
        }));
    error_ = Await([&](auto done) {
      stream_.next_layer().async_handshake(
          ssl::stream_base::client,
          [done](boost::system::error_code error) mutable { done(error, 0); });
    });
    if (!error_) {
      error_ = Await([&](auto done) {
        stream_.async_handshake(
            host, "/ws",
            [done](beast::error_code error) mutable { done(error, 0); });
      });
    }
    stream_.binary(true);
  }

  const boost::system::error_code& error() const { return error_; }

  bool Send(const std::string& bytes) {
    return !Await(
        [&](auto done) { stream_.async_write(asio::buffer(bytes), done); });
  }

  // The next size bytes of what the host sent, whatever its messages.
  std::string Read(std::size_t size) {
    while (received_.size() < size) {
      beast::flat_buffer message;
      if (Await([&](auto done) { stream_.async_read(message, done); })) break;
      received_ += beast::buffers_to_string(message.data());
    }
    std::string taken = received_.substr(0, size);
    received_.erase(0, taken.size());
    return taken;
  }

 private:
  // Starts an operation with a completion handler and runs until it ends,
  // 10 s at most.
  template <typename Start>
  boost::system::error_code Await(Start start) {
    auto result = std::make_shared<std::optional<boost::system::error_code>>();
    start([result](boost::system::error_code error, std::size_t) {
      *result = error;
    });
    const Clock::time_point by = Clock::now() + std::chrono::seconds(10);
    io_.restart();
    while (!*result && io_.run_one_until(by) > 0) {
    }
    return result->value_or(asio::error::timed_out);
  }

  asio::io_context io_;
  ssl::context context_;
  beast::websocket::stream<ssl::stream<tcp::socket>> stream_;
  boost::system::error_code error_;
  std::string received_;
};

// The first bytes of a ClientHello record: handshake, TLS 1.0 record
// version, a length of 512, ClientHello.
const std::string kHelloStart("\x16\x03\x01\x02\x00\x01", 6);

TEST(TlsPort, PlainTlsHttpsAndWssClientsShareOneRoom) {
  KeptTestPair pair;
  TlsPort port(OpenPair(pair));

  LoopbackClient alice(port.port());
  JoinAndExpect(alice, "alice", Wire("ENT|alice#LST|host\r\nalice#"));

  TlsClient bob(port.port(), Trusting(pair.certificate, "127.0.0.5"));
  ASSERT_FALSE(bob.handshake()) << bob.handshake().message();
  ASSERT_TRUE(bob.Send(Wire("CON|bob#")));
  EXPECT_TRUE(Receives(bob, Wire("ENT|bob#LST|host\r\nalice\r\nbob#")));
  EXPECT_TRUE(Receives(alice, Wire("ENT|bob#")));
  // The room knows the TLS client by its own TCP peer.
  EXPECT_TRUE(port.view().WaitFor(host::RoomEvent::Connected("127.0.0.5")));

  // Lines both ways, many of them, none lost or out of order.
  for (const bool bob_sends : {true, false}) {
    std::string lines;
    for (int line = 0; line < 300; ++line) {
      lines += Wire(std::string("MSG|") + (bob_sends ? "bob" : "alice") +
                    "|line " + std::to_string(line) + "#");
    }
    if (bob_sends) {
      ASSERT_TRUE(bob.Send(lines));
    } else {
      alice.Send(lines);
    }
    EXPECT_TRUE(Receives(alice, lines));
    EXPECT_TRUE(Receives(bob, lines));
  }

  // The page over https.
  {
    TlsClient page(port.port(), Trusting(pair.certificate));
    ASSERT_FALSE(page.handshake()) << page.handshake().message();
    ASSERT_TRUE(page.Send(
        "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port.port()) +
        "\r\nConnection: close\r\n\r\n"));
    const std::optional<std::string> answer = page.ReadToEnd();
    ASSERT_TRUE(answer.has_value());
    EXPECT_THAT(*answer, StartsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_THAT(*answer, HasSubstr("Content-Type: text/html"));
    EXPECT_THAT(*answer, HasSubstr("<!DOCTYPE html>"));
  }

  // The page's WebSocket over TLS, from its https origin.
  WssClient carol(port.port(), pair.certificate);
  ASSERT_FALSE(carol.error()) << carol.error().message();
  ASSERT_TRUE(carol.Send(Wire("CON|carol#")));
  EXPECT_EQ(
      carol.Read(Wire("ENT|carol#LST|host\r\nalice\r\nbob\r\ncarol#").size()),
      Wire("ENT|carol#LST|host\r\nalice\r\nbob\r\ncarol#"));
  EXPECT_TRUE(Receives(alice, Wire("ENT|carol#")));
  EXPECT_TRUE(Receives(bob, Wire("ENT|carol#")));
  ASSERT_TRUE(carol.Send(Wire("MSG|carol|from the page#")));
  EXPECT_TRUE(Receives(alice, Wire("MSG|carol|from the page#")));
  EXPECT_TRUE(Receives(bob, Wire("MSG|carol|from the page#")));
  EXPECT_EQ(carol.Read(Wire("MSG|carol|from the page#").size()),
            Wire("MSG|carol|from the page#"));
  ASSERT_TRUE(bob.Send(Wire("MSG|bob|to all#")));
  EXPECT_TRUE(Receives(alice, Wire("MSG|bob|to all#")));
  EXPECT_EQ(carol.Read(Wire("MSG|bob|to all#").size()),
            Wire("MSG|bob|to all#"));
  EXPECT_EQ(port.faults(), 0u);
}

TEST(TlsPort, WhatThePolicyRefusesEndsThatConnectionOnly) {
  KeptTestPair pair;
  TlsPort port(OpenPair(pair));
  LoopbackClient alice(port.port());
  JoinAndExpect(alice, "alice", Wire("ENT|alice#LST|host\r\nalice#"));

  {
    TlsClient::Options old = Trusting(pair.certificate, "127.0.0.11");
    old.min_version = TLS1_1_VERSION;
    old.max_version = TLS1_1_VERSION;
    TlsClient client(port.port(), old);
    EXPECT_TRUE(client.handshake()) << "a TLS 1.1 client is served";
  }
  {
    TlsClient::Options tls12 = Trusting(pair.certificate, "127.0.0.12");
    tls12.max_version = TLS1_2_VERSION;
    TlsClient bob(port.port(), tls12);
    ASSERT_FALSE(bob.handshake()) << bob.handshake().message();
    ASSERT_TRUE(bob.Send(Wire("CON|bob#")));
    EXPECT_TRUE(Receives(bob, Wire("ENT|bob#LST|host\r\nalice\r\nbob#")));
    EXPECT_TRUE(Receives(alice, Wire("ENT|bob#")));
    // The client asks to renegotiate; its next write carries the request.
    ASSERT_EQ(SSL_renegotiate(bob.native()), 1);
    bob.Send(Wire("MSG|bob|renegotiating#"));
    bob.ReadToEnd();
    EXPECT_EQ(SSL_renegotiate_pending(bob.native()), 1)
        << "the session renegotiated";
  }
  // The room goes on for the others, and takes new TLS clients.
  alice.Send(Wire("MSG|alice|still here#"));
  TlsClient carol(port.port(), Trusting(pair.certificate, "127.0.0.13"));
  ASSERT_FALSE(carol.handshake()) << carol.handshake().message();
  ASSERT_TRUE(carol.Send(Wire("CON|carol#")));
  EXPECT_THAT(carol.ReadUntil(Wire("carol#")), HasSubstr(Wire("ENT|carol#")));
  EXPECT_FALSE(port.view().WaitFor(host::RoomEvent::Connected("127.0.0.11"), 1,
                                   std::chrono::milliseconds(0)));
  EXPECT_EQ(port.faults(), 0u);
}

// A TLS client driven by hand over a plain TCP connection (OpenSSL on
// memory buffers), so a test can stop it halfway through its handshake.
class HandDrivenTlsClient {
 public:
  HandDrivenTlsClient(std::uint16_t port, const std::string& certificate)
      : context_(ssl::context::tls_client), tcp_(port) {
    context_.add_certificate_authority(asio::buffer(certificate));
    context_.set_verify_mode(ssl::verify_peer);
    ssl_ = SSL_new(context_.native_handle());
    SSL_set_bio(ssl_, BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
    SSL_set_connect_state(ssl_);
  }
  ~HandDrivenTlsClient() { SSL_free(ssl_); }

  // Sends the ClientHello and reads the host's answer to it; the host then
  // waits for the client's last flight.
  bool SendHelloAndReadAnswer() {
    SSL_do_handshake(ssl_);
    Flush();
    const std::string answer = tcp_.Read(1);
    if (answer.empty()) return false;
    Feed(answer);
    return true;
  }

  // Ends the handshake; whether it succeeded.
  bool FinishHandshake() {
    const Clock::time_point give_up = Clock::now() + std::chrono::seconds(10);
    while (SSL_do_handshake(ssl_) != 1) {
      if (SSL_get_error(ssl_, -1) != SSL_ERROR_WANT_READ ||
          Clock::now() > give_up) {
        return false;
      }
      Flush();
      const std::string more = tcp_.Read(1, std::chrono::milliseconds(100));
      Feed(more);
    }
    Flush();
    return true;
  }

  void Send(const std::string& plain) {
    SSL_write(ssl_, plain.data(), static_cast<int>(plain.size()));
    Flush();
  }

  // The next size bytes of plain text, fewer at the deadline.
  std::string Read(std::size_t size) {
    const Clock::time_point give_up = Clock::now() + std::chrono::seconds(10);
    std::string plain;
    std::array<char, 4096> chunk;
    while (plain.size() < size && Clock::now() < give_up) {
      const int got = SSL_read(ssl_, chunk.data(), chunk.size());
      if (got > 0) {
        plain.append(chunk.data(), static_cast<std::size_t>(got));
        continue;
      }
      Feed(tcp_.Read(1, std::chrono::milliseconds(100)));
    }
    return plain;
  }

 private:
  void Flush() {
    char* bytes = nullptr;
    const long size = BIO_get_mem_data(SSL_get_wbio(ssl_), &bytes);
    if (size > 0) tcp_.Send(std::string_view(bytes, size));
    (void)BIO_reset(SSL_get_wbio(ssl_));
  }
  void Feed(const std::string& bytes) {
    if (!bytes.empty()) {
      BIO_write(SSL_get_rbio(ssl_), bytes.data(),
                static_cast<int>(bytes.size()));
    }
  }

  ssl::context context_;
  LoopbackClient tcp_;
  SSL* ssl_ = nullptr;
};

TEST(TlsPort, AClientHelloSentAByteAtATimeIsServed) {
  KeptTestPair pair;
  TlsPort port(OpenPair(pair));
  TlsClient::Options options = Trusting(pair.certificate);
  options.one_byte_writes = true;
  TlsClient bob(port.port(), options);
  ASSERT_FALSE(bob.handshake()) << bob.handshake().message();
  ASSERT_TRUE(bob.Send(Wire("CON|bob#")));
  EXPECT_TRUE(Receives(bob, Wire("ENT|bob#LST|host\r\nbob#")));
}

// A room client gets every broadcast since its connection was accepted,
// those made while its handshake was under way included.
TEST(TlsPort, BroadcastsDuringTheHandshakeReachTheClient) {
  KeptTestPair pair;
  TlsPort port(OpenPair(pair));
  LoopbackClient alice(port.port());
  JoinAndExpect(alice, "alice", Wire("ENT|alice#LST|host\r\nalice#"));

  HandDrivenTlsClient bob(port.port(), pair.certificate);
  ASSERT_TRUE(bob.SendHelloAndReadAnswer());
  // The host waits for bob's last flight meanwhile.
  alice.Send(Wire("MSG|alice|during the handshake#"));
  EXPECT_TRUE(Receives(alice, Wire("MSG|alice|during the handshake#")));
  ASSERT_TRUE(bob.FinishHandshake());
  bob.Send(Wire("CON|bob#"));
  const std::string expected =
      Wire("MSG|alice|during the handshake#ENT|bob#LST|host\r\nalice\r\nbob#");
  EXPECT_EQ(bob.Read(expected.size()), expected);
}

// What a handshake that never ends, or fails, leaves: nothing in the room,
// and its address's count back, so the next connection from there is let
// in. While it lasts, it holds that count.
TEST(TlsPort, StalledAndBrokenHandshakesEndWithoutATrace) {
  KeptTestPair pair;
  PortOptions options;
  options.handshake_deadline = std::chrono::milliseconds(1000);
  options.limits.max_per_address = 1;
  TlsPort port(OpenPair(pair), options);
  const auto from = [&](const std::string& source) {
    return std::make_unique<LoopbackClient>(
        asio::ip::address_v4::loopback(), port.port(), 0, make_address(source));
  };

  struct Case {
    const char* source;
    std::string bytes;
    // Only its deadline ends it.
    bool stalls;
  };
  const Case cases[] = {
      {"127.0.0.21", kHelloStart, true},
      {"127.0.0.22", kHelloStart + std::string(40, '\x03'), true},
      {"127.0.0.23", kHelloStart + std::string(508, '\xa5'), false},
      {"127.0.0.24",
       std::string("\x16\x03\x03\x00\x30\x01", 6) + std::string(48, '\0'),
       false},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.source);
    auto tls = from(each.source);
    tls->Send(each.bytes);
    if (each.stalls) {
      auto second = from(each.source);
      EXPECT_EQ(second->ReadToEnd(), std::string()) << "a second is let in";
    }
    EXPECT_TRUE(tls->ReadToEnd().has_value()) << "the handshake is not ended";
  }
  std::vector<std::unique_ptr<LoopbackClient>> joined;
  for (const Case& each : cases) {
    SCOPED_TRACE(each.source);
    // The host may count the close a moment after the peer saw it.
    const Clock::time_point give_up = Clock::now() + std::chrono::seconds(10);
    std::string answer;
    while (answer.empty() && Clock::now() < give_up) {
      joined.push_back(from(each.source));
      joined.back()->Send(Wire("CON|") + each.source + Wire("#"));
      answer = joined.back()->ReadUntil(Wire("#"), std::chrono::seconds(1));
    }
    EXPECT_EQ(answer, Wire("ENT|") + each.source + Wire("#"));
  }
  const auto events = port.view().events();
  for (const Case& each : cases) {
    EXPECT_EQ(std::count(events.begin(), events.end(),
                         host::RoomEvent::Connected(each.source)),
              1)
        << each.source;
  }
  EXPECT_EQ(port.faults(), 0u);
}

TEST(TlsPort, AReloadedPairServesNewConnectionsAndOpenOnesStay) {
  KeptTestPair pair;
  const std::shared_ptr<host::tls::ReloadableTls> tls = OpenPair(pair);
  TlsPort port(tls);

  TlsClient::Options options = Trusting(pair.certificate, "127.0.0.31");
  TlsClient before(port.port(), options);
  ASSERT_FALSE(before.handshake()) << before.handshake().message();
  ASSERT_TRUE(before.Send(Wire("CON|before#")));
  EXPECT_TRUE(Receives(before, Wire("ENT|before#LST|host\r\nbefore#")));

  const std::string replaced = pair.Replace();
  EXPECT_EQ(tls->Reload().kind, host::tls::ReloadOutcome::Kind::kReloaded);

  // Both name localhost, so a client trusting both would check the new one
  // against the old.
  options.trusted = {replaced};
  options.source = Loopback("127.0.0.32");
  TlsClient after(port.port(), options);
  ASSERT_FALSE(after.handshake()) << after.handshake().message();
  EXPECT_NE(after.Fingerprint(), before.Fingerprint());
  EXPECT_EQ(after.Fingerprint(), tls->Current()->summary().sha256);
  ASSERT_TRUE(after.Send(Wire("CON|after#")));
  EXPECT_TRUE(Receives(after, Wire("ENT|after#LST|host\r\nbefore\r\nafter#")));
  EXPECT_TRUE(Receives(before, Wire("ENT|after#")));
  ASSERT_TRUE(before.Send(Wire("MSG|before|still on the old pair#")));
  EXPECT_TRUE(Receives(after, Wire("MSG|before|still on the old pair#")));
  EXPECT_TRUE(Receives(before, Wire("MSG|before|still on the old pair#")));
}

TEST(TlsPort, RequiredTlsRedirectsOrClosesPlainPeersButLetsInLoopback) {
  KeptTestPair pair;
  PortOptions options;
  options.require_tls = true;
  // On a test's loopback, 127.0.0.1 plays the machine itself and every
  // other address a remote peer.
  options.exempt = [](const asio::ip::address& address) {
    return host::AddressText(address) == "127.0.0.1";
  };
  TlsPort port(OpenPair(pair), options);
  const std::string authority = "127.0.0.1:" + std::to_string(port.port());
  const auto remote = Loopback("127.0.0.41");

  {
    LoopbackClient page(asio::ip::address_v4::loopback(), port.port(), 0,
                        remote);
    page.Send("GET /index.html?a=1 HTTP/1.1\r\nHost: " + authority +
              "\r\n\r\n");
    const std::optional<std::string> answer = page.ReadToEnd();
    ASSERT_TRUE(answer.has_value())
        << "the redirect is not followed by a close";
    EXPECT_THAT(*answer, StartsWith("HTTP/1.1 308 Permanent Redirect\r\n"));
    EXPECT_THAT(*answer, HasSubstr("Location: https://" + authority +
                                   "/index.html?a=1\r\n"));
  }
  {
    LoopbackClient plain(asio::ip::address_v4::loopback(), port.port(), 0,
                         remote);
    plain.Send(Wire("CON|eve#"));
    EXPECT_EQ(plain.ReadToEnd(), std::string()) << "a plain client is served";
  }
  // Loopback is let in plain; TLS from anywhere.
  LoopbackClient alice(port.port());
  JoinAndExpect(alice, "alice", Wire("ENT|alice#LST|host\r\nalice#"));
  TlsClient bob(port.port(), Trusting(pair.certificate, "127.0.0.41"));
  ASSERT_FALSE(bob.handshake()) << bob.handshake().message();
  ASSERT_TRUE(bob.Send(Wire("CON|bob#")));
  EXPECT_TRUE(Receives(bob, Wire("ENT|bob#LST|host\r\nalice\r\nbob#")));
  {
    TlsClient page(port.port(), Trusting(pair.certificate, "127.0.0.41"));
    ASSERT_FALSE(page.handshake()) << page.handshake().message();
    ASSERT_TRUE(page.Send("GET / HTTP/1.1\r\nHost: " + authority +
                          "\r\nConnection: close\r\n\r\n"));
    const std::optional<std::string> answer = page.ReadToEnd();
    ASSERT_TRUE(answer.has_value());
    EXPECT_THAT(*answer, StartsWith("HTTP/1.1 200 OK\r\n"));
  }
  const auto events = port.view().events();
  EXPECT_EQ(std::count(events.begin(), events.end(),
                       host::RoomEvent::Connected("127.0.0.41")),
            1)
      << "only the TLS client from there reaches the room";
}

TEST(RequiredTls, ExemptsOnlyThisMachinesOwnAddresses) {
  const std::pair<const char*, bool> cases[] = {
      {"127.0.0.1", true},
      {"127.200.3.4", true},
      {"::1", true},
      {"::ffff:127.0.0.2", true},
      {"10.0.0.1", false},
      {"192.168.1.20", false},
      {"::ffff:10.0.0.1", false},
      {"2001:db8::1", false},
      {"::", false},
  };
  for (const auto& [address, exempt] : cases) {
    EXPECT_EQ(host::IsLoopbackAddress(make_address(address)), exempt)
        << address;
  }
}

TEST(RequiredTls, RedirectsToTheSameHostAndTargetOverHttps) {
  struct Case {
    const char* host;
    const char* target;
    std::optional<std::string> location;
  };
  const Case cases[] = {
      {"chat.example:4800", "/index.html?x=1",
       "https://chat.example:4800/index.html?x=1"},
      {"chat.example", "/", "https://chat.example:4801/"},
      {"[2001:db8::5]:4800", "/ws", "https://[2001:db8::5]:4800/ws"},
      {"[2001:db8::5]", "/", "https://[2001:db8::5]:4801/"},
      {"chat.example:4800", "http://elsewhere/", "https://chat.example:4800/"},
      {"", "/", std::nullopt},
      {"evil.example/x?", "/", std::nullopt},
      {"user@chat.example", "/", std::nullopt},
  };
  for (const Case& each : cases) {
    const auto redirect =
        host::RedirectToHttps(each.host, 4801, each.target, 11);
    ASSERT_EQ(redirect.has_value(), each.location.has_value()) << each.host;
    if (!redirect) continue;
    EXPECT_EQ(redirect->result(), beast::http::status::permanent_redirect);
    EXPECT_EQ((*redirect)[beast::http::field::location], *each.location);
    EXPECT_FALSE(redirect->keep_alive());
  }
}

}  // namespace
}  // namespace oxli::testing
