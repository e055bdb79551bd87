#include "tests/support/tls_scripted_host.h"

#include <openssl/ssl.h>

#include <array>
#include <stdexcept>

#include "tests/support/read_some.h"

namespace oxli::testing {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

std::shared_ptr<host::tls::ServerTls> Load(const TestCertificate& certificate) {
  host::tls::LoadedTls loaded = host::tls::LoadServerTlsFromPem(
      certificate.pem.certificate, certificate.pem.key, "certificate", "key");
  if (!loaded.tls) throw std::runtime_error(loaded.error);
  return loaded.tls;
}

}  // namespace

TestCertificate MakeTestCertificate(const std::vector<std::string>& names,
                                    const std::vector<std::string>& addresses) {
  TestCertificate made;
  made.pem = host::tls::MakeSelfSigned(names, addresses, std::chrono::days(2));
  made.sha256 = Load(made)->summary().sha256;
  return made;
}

const TestCertificate& LoopbackCertificate() {
  static const TestCertificate made =
      MakeTestCertificate({"localhost"}, {"127.0.0.1"});
  return made;
}

const TestCertificate& RenewedLoopbackCertificate() {
  static const TestCertificate made =
      MakeTestCertificate({"localhost"}, {"127.0.0.1"});
  return made;
}

TlsScriptedHost::TlsScriptedHost(const TestCertificate& certificate)
    : acceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)),
      tls_(Load(certificate)) {}

void TlsScriptedHost::UseCertificate(const TestCertificate& certificate) {
  tls_ = Load(certificate);
}

client::Destination TlsScriptedHost::destination() const {
  return {"127.0.0.1", acceptor_.local_endpoint().port(), true};
}

std::unique_ptr<TlsScriptedHost::Side> TlsScriptedHost::Accept(
    Duration patience) {
  const Clock::time_point deadline = Clock::now() + patience;
  auto side = std::make_unique<Side>(io_, tls_);
  bool done = false;
  boost::system::error_code result;
  acceptor_.async_accept(
      side->stream_.next_layer(), [&](const boost::system::error_code& error) {
        if (error) {
          result = error;
          done = true;
          return;
        }
        side->stream_.async_handshake(
            ssl::stream_base::server,
            [&](const boost::system::error_code& handshake_error) {
              result = handshake_error;
              done = true;
            });
      });
  if (!side->RunUntil(done, deadline) || result) return nullptr;
  return side;
}

TlsScriptedHost::Side::Side(asio::io_context& io,
                            std::shared_ptr<host::tls::ServerTls> tls)
    : io_(io), tls_(std::move(tls)), stream_(io, tls_->context()) {}

bool TlsScriptedHost::Side::RunUntil(const bool& done,
                                     Clock::time_point deadline) {
  io_.restart();
  while (!done && Clock::now() < deadline) {
    io_.run_one_until(deadline);
    if (io_.stopped()) io_.restart();
  }
  if (done) return true;
  // The deadline passed first: let what was cancelled finish.
  boost::system::error_code ignored;
  stream_.lowest_layer().cancel(ignored);
  while (!done) io_.run_one();
  return false;
}

void TlsScriptedHost::Side::Send(std::string_view bytes) {
  bool done = false;
  asio::async_write(
      stream_, asio::buffer(bytes.data(), bytes.size()),
      [&](const boost::system::error_code&, std::size_t) { done = true; });
  RunUntil(done, Clock::now() + kPatience);
}

bool TlsScriptedHost::Side::ReadSome(Clock::time_point deadline) {
  if (ended_) return false;
  std::array<char, 16 * 1024> chunk{};
  const ReadOutcome read =
      ReadSomeInto(stream_, asio::buffer(chunk), received_, deadline,
                   [this](const bool& done, Clock::time_point end) {
                     return RunUntil(done, end);
                   });
  if (!read.in_time) return false;
  if (read.error) {
    ended_ = true;
    return false;
  }
  return true;
}

std::string TlsScriptedHost::Side::ReadUntil(std::string_view pattern,
                                             Duration patience) {
  const Clock::time_point deadline = Clock::now() + patience;
  for (;;) {
    const std::size_t found = received_.find(pattern);
    if (found != std::string::npos) {
      std::string taken = received_.substr(0, found + pattern.size());
      received_.erase(0, found + pattern.size());
      return taken;
    }
    if (!ReadSome(deadline)) return std::exchange(received_, {});
  }
}

std::optional<std::string> TlsScriptedHost::Side::ReadToEnd(Duration patience) {
  const Clock::time_point deadline = Clock::now() + patience;
  while (ReadSome(deadline)) {
  }
  if (!ended_) return std::nullopt;
  return std::exchange(received_, {});
}

std::string TlsScriptedHost::Side::server_name() {
  const char* name =
      SSL_get_servername(stream_.native_handle(), TLSEXT_NAMETYPE_host_name);
  return name == nullptr ? std::string() : std::string(name);
}

void TlsScriptedHost::Side::Close() {
  boost::system::error_code ignored;
  stream_.lowest_layer().close(ignored);
}

}  // namespace oxli::testing
