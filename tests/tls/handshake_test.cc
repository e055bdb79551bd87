// Real TLS handshakes over loopback between a server with the room's policy
// and OpenSSL clients set to what the policy must allow or refuse.

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <array>
#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <memory>

#include "host/tls/self_signed.h"
#include "host/tls/server_tls.h"

namespace oxli::host::tls {
namespace {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;

const PemPair& TestPair() {
  static const PemPair pair =
      MakeSelfSigned({"localhost"}, {"127.0.0.1"}, std::chrono::days(2));
  return pair;
}

std::shared_ptr<ServerTls> LoadTestPair() {
  LoadedTls loaded = LoadServerTlsFromPem(TestPair().certificate,
                                          TestPair().key, "certificate", "key");
  EXPECT_NE(loaded.tls, nullptr) << loaded.error;
  return loaded.tls;
}

// A client that trusts the test certificate and checks it names localhost.
ssl::context ClientContext(int min_version, int max_version,
                           const char* ciphers) {
  ssl::context context(ssl::context::tls_client);
  SSL_CTX* handle = context.native_handle();
  SSL_CTX_set_min_proto_version(handle, min_version);
  SSL_CTX_set_max_proto_version(handle, max_version);
  if (ciphers != nullptr) SSL_CTX_set_cipher_list(handle, ciphers);
  context.add_certificate_authority(asio::buffer(TestPair().certificate));
  context.set_verify_mode(ssl::verify_peer);
  return context;
}

// One server and one client stream on a loopback connection, driven by the
// test thread.
class Loopback {
 public:
  Loopback(ServerTls& server_tls, ssl::context& client_context)
      : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}),
        server_(io_, server_tls.context()),
        client_(io_, client_context) {
    client_.set_verify_callback(ssl::host_name_verification("localhost"));
  }

  struct Handshakes {
    boost::system::error_code server;
    boost::system::error_code client;
  };

  // Both handshakes to their end; a side that fails closes its socket, so
  // the other ends too.
  Handshakes Handshake() {
    Handshakes result;
    acceptor_.async_accept(
        server_.lowest_layer(), [&](boost::system::error_code error) {
          ASSERT_FALSE(error) << error.message();
          server_.async_handshake(ssl::stream_base::server,
                                  [&](boost::system::error_code done) {
                                    result.server = done;
                                    if (done) server_.lowest_layer().close();
                                  });
        });
    client_.lowest_layer().async_connect(
        acceptor_.local_endpoint(), [&](boost::system::error_code error) {
          ASSERT_FALSE(error) << error.message();
          client_.async_handshake(ssl::stream_base::client,
                                  [&](boost::system::error_code done) {
                                    result.client = done;
                                    if (done) client_.lowest_layer().close();
                                  });
        });
    Run();
    return result;
  }

  // The client asks to renegotiate and writes a byte; whether the write
  // went through and the server read the byte.
  bool RenegotiatesAndWrites() {
    EXPECT_EQ(SSL_renegotiate(client_.native_handle()), 1);
    std::array<char, 1> byte{};
    std::size_t read = 0;
    boost::system::error_code written;
    server_.async_read_some(
        asio::buffer(byte),
        [&](boost::system::error_code, std::size_t size) { read = size; });
    asio::async_write(client_, asio::buffer("x", 1),
                      [&](boost::system::error_code error, std::size_t) {
                        written = error;
                        if (error) client_.lowest_layer().close();
                      });
    Run();
    return !written && read == 1;
  }

  int ClientVersion() { return SSL_version(client_.native_handle()); }

 private:
  void Run() {
    io_.restart();
    io_.run();
  }

  asio::io_context io_;
  tcp::acceptor acceptor_;
  ssl::stream<tcp::socket> server_;
  ssl::stream<tcp::socket> client_;
};

TEST(HandshakeTest, AllowsTls12And13AndRefusesOlderVersionsAndWeakCiphers) {
  const std::shared_ptr<ServerTls> server = LoadTestPair();
  ASSERT_NE(server, nullptr);
  struct Case {
    const char* name;
    int min_version;
    int max_version;
    // Null: the client's default list. SECLEVEL=0 lets the client offer
    // what OpenSSL would otherwise keep it from offering.
    const char* ciphers;
    // 0 when the handshake must fail.
    int version;
  };
  const Case cases[] = {
      {"TLS 1.3", TLS1_2_VERSION, TLS1_3_VERSION, nullptr, TLS1_3_VERSION},
      {"TLS 1.2", TLS1_2_VERSION, TLS1_2_VERSION, nullptr, TLS1_2_VERSION},
      {"TLS 1.2 with ChaCha20", TLS1_2_VERSION, TLS1_2_VERSION,
       "ECDHE-ECDSA-CHACHA20-POLY1305", TLS1_2_VERSION},
      {"TLS 1.1", TLS1_VERSION, TLS1_1_VERSION, "DEFAULT:@SECLEVEL=0", 0},
      {"TLS 1.0", TLS1_VERSION, TLS1_VERSION, "DEFAULT:@SECLEVEL=0", 0},
      {"TLS 1.2 with CBC only", TLS1_2_VERSION, TLS1_2_VERSION,
       "ECDHE-ECDSA-AES128-SHA:ECDHE-ECDSA-AES256-SHA384:@SECLEVEL=0", 0},
  };
  for (const Case& c : cases) {
    ssl::context client_context =
        ClientContext(c.min_version, c.max_version, c.ciphers);
    Loopback loopback(*server, client_context);
    const Loopback::Handshakes done = loopback.Handshake();
    if (c.version != 0) {
      EXPECT_FALSE(done.server) << c.name << ": " << done.server.message();
      EXPECT_FALSE(done.client) << c.name << ": " << done.client.message();
      EXPECT_EQ(loopback.ClientVersion(), c.version) << c.name;
    } else {
      EXPECT_TRUE(done.server) << c.name << " was let through";
      EXPECT_TRUE(done.client) << c.name << " was let through";
    }
  }
}

// The refusals above are the policy's: a server without its lowest version
// and cipher list lets the same TLS 1.1 client in.
TEST(HandshakeTest, TheOldVersionProbeReachesALaxServer) {
  const std::shared_ptr<ServerTls> lax = LoadTestPair();
  ASSERT_NE(lax, nullptr);
  SSL_CTX* handle = lax->context().native_handle();
  SSL_CTX_set_min_proto_version(handle, 0);
  SSL_CTX_set_cipher_list(handle, "DEFAULT:@SECLEVEL=0");
  ssl::context client_context =
      ClientContext(TLS1_VERSION, TLS1_1_VERSION, "DEFAULT:@SECLEVEL=0");
  Loopback loopback(*lax, client_context);
  const Loopback::Handshakes done = loopback.Handshake();
  EXPECT_FALSE(done.server) << done.server.message();
  EXPECT_FALSE(done.client) << done.client.message();
  EXPECT_EQ(loopback.ClientVersion(), TLS1_1_VERSION);
}

TEST(HandshakeTest, RefusesRenegotiation) {
  ssl::context client_context =
      ClientContext(TLS1_2_VERSION, TLS1_2_VERSION, nullptr);
  const std::shared_ptr<ServerTls> server = LoadTestPair();
  ASSERT_NE(server, nullptr);
  Loopback loopback(*server, client_context);
  const Loopback::Handshakes done = loopback.Handshake();
  ASSERT_FALSE(done.server || done.client);
  EXPECT_FALSE(loopback.RenegotiatesAndWrites());

  // The same probe against a server that allows it goes through, so the
  // refusal above is the policy's.
  const std::shared_ptr<ServerTls> lax = LoadTestPair();
  ASSERT_NE(lax, nullptr);
  SSL_CTX_clear_options(lax->context().native_handle(),
                        SSL_OP_NO_RENEGOTIATION);
  SSL_CTX_set_options(lax->context().native_handle(),
                      SSL_OP_ALLOW_CLIENT_RENEGOTIATION);
  Loopback lax_loopback(*lax, client_context);
  const Loopback::Handshakes lax_done = lax_loopback.Handshake();
  ASSERT_FALSE(lax_done.server || lax_done.client);
  EXPECT_TRUE(lax_loopback.RenegotiatesAndWrites());
}

}  // namespace
}  // namespace oxli::host::tls
