#include "host/tls/server_policy.h"

#include <openssl/ssl.h>

#include <stdexcept>
#include <string>

#include "host/tls/openssl_handles.h"

namespace oxli::host::tls {
namespace {

// TLS 1.2's ECDHE AEAD suites, as widely deployed servers offer them; TLS
// 1.3's own suites are all of that kind and stay at OpenSSL's default.
constexpr char kTls12Ciphers[] =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";
constexpr char kGroups[] = "X25519:P-256:P-384";
constexpr long kRecordBytes = 8 * 1024;

void Require(int result, const char* what) {
  if (result != 1) {
    throw std::runtime_error(std::string(what) + ": " + TakeOpensslError());
  }
}

}  // namespace

boost::asio::ssl::context MakePolicyContext() {
  boost::asio::ssl::context context(boost::asio::ssl::context::tls_server);
  SSL_CTX* handle = context.native_handle();
  Require(SSL_CTX_set_min_proto_version(handle, TLS1_2_VERSION),
          "setting the lowest TLS version");
  Require(SSL_CTX_set_max_proto_version(handle, TLS1_3_VERSION),
          "setting the highest TLS version");
  SSL_CTX_set_options(handle, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION);
  SSL_CTX_clear_options(handle, SSL_OP_ALLOW_CLIENT_RENEGOTIATION);
  Require(SSL_CTX_set_cipher_list(handle, kTls12Ciphers),
          "setting the TLS 1.2 ciphers");
  Require(SSL_CTX_set1_groups_list(handle, kGroups), "setting the key groups");
  // Many idle sessions: their read and write buffers go back while idle.
  SSL_CTX_set_mode(handle, SSL_MODE_RELEASE_BUFFERS);
  // Records of half the largest size: a session's write buffer, taken for
  // each write while buffers go back, then stays below what the host's
  // allocator maps on its own (base::platform::TuneAllocatorForHosting),
  // and the overhead of a record is still well under 1% of it.
  Require(SSL_CTX_set_max_send_fragment(handle, kRecordBytes),
          "setting the record size");
  context.set_password_callback(
      [](std::size_t, boost::asio::ssl::context::password_purpose) {
        return std::string();
      });
  return context;
}

}  // namespace oxli::host::tls
