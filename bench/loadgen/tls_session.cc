#include "bench/loadgen/tls_session.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <array>
#include <cstdio>
#include <cstdlib>

namespace oxli::loadgen {
namespace {

// Shared by every session of the process; SSL_CTX is safe to share
// between threads once set up.
SSL_CTX* ClientContext() {
  static SSL_CTX* const context = [] {
    SSL_CTX* made = SSL_CTX_new(TLS_client_method());
    if (made == nullptr) {
      std::fprintf(stderr, "oxli_loadgen: no TLS context\n");
      std::abort();
    }
    SSL_CTX_set_verify(made, SSL_VERIFY_NONE, nullptr);
    return made;
  }();
  return context;
}

}  // namespace

TlsSession::TlsSession(Send send) : send_(std::move(send)) {
  ssl_ = SSL_new(ClientContext());
  in_ = BIO_new(BIO_s_mem());
  out_ = BIO_new(BIO_s_mem());
  // Past end of data, a memory BIO asks for more instead of reporting EOF.
  BIO_set_mem_eof_return(in_, -1);
  SSL_set_bio(ssl_, in_, out_);
  SSL_set_connect_state(ssl_);
}

TlsSession::~TlsSession() { SSL_free(ssl_); }

bool TlsSession::Start() {
  const int result = SSL_do_handshake(ssl_);
  Flush();
  if (result <= 0 && SSL_get_error(ssl_, result) != SSL_ERROR_WANT_READ) {
    return Failed("handshake");
  }
  return true;
}

bool TlsSession::Feed(const char* bytes, std::size_t size, const Plain& plain) {
  if (BIO_write(in_, bytes, static_cast<int>(size)) != static_cast<int>(size)) {
    return Failed("buffering");
  }
  if (!established_) {
    const int result = SSL_do_handshake(ssl_);
    Flush();
    if (result <= 0) {
      if (SSL_get_error(ssl_, result) == SSL_ERROR_WANT_READ) return true;
      return Failed("handshake");
    }
    established_ = true;
  }
  thread_local std::array<char, 64 * 1024> buffer;
  for (;;) {
    const int got = SSL_read(ssl_, buffer.data(), buffer.size());
    if (got > 0) {
      plain(buffer.data(), static_cast<std::size_t>(got));
      continue;
    }
    const int error = SSL_get_error(ssl_, got);
    // Session tickets and the like can make a read write.
    Flush();
    if (error == SSL_ERROR_WANT_READ) return true;
    if (error == SSL_ERROR_ZERO_RETURN) return Failed("closed by the peer");
    return Failed("read");
  }
}

bool TlsSession::Write(std::string_view plain) {
  if (!established_) return Failed("write before the handshake");
  if (plain.empty()) return true;
  const int wrote =
      SSL_write(ssl_, plain.data(), static_cast<int>(plain.size()));
  Flush();
  if (wrote != static_cast<int>(plain.size())) return Failed("write");
  return true;
}

void TlsSession::Flush() {
  char* data = nullptr;
  const long pending = BIO_get_mem_data(out_, &data);
  if (pending <= 0) return;
  std::string records(data, static_cast<std::size_t>(pending));
  (void)BIO_reset(out_);
  send_(std::move(records));
}

bool TlsSession::Failed(const char* what) {
  if (error_.empty()) {
    std::array<char, 256> reason{};
    ERR_error_string_n(ERR_get_error(), reason.data(), reason.size());
    error_ = std::string("TLS ") + what + " failed (" + reason.data() + ")";
  }
  ERR_clear_error();
  return false;
}

}  // namespace oxli::loadgen
