#include "tests/support/tls_client.h"

#include <algorithm>

#include "host/tls/certificate_summary.h"
#include "tests/support/read_some.h"

namespace oxli::testing {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

ssl::context MakeContext(const TlsClient::Options& options) {
  ssl::context context(ssl::context::tls_client);
  SSL_CTX_set_min_proto_version(context.native_handle(), options.min_version);
  SSL_CTX_set_max_proto_version(context.native_handle(), options.max_version);
  // Old protocol versions need the lowest security level to be offered.
  if (options.max_version < TLS1_2_VERSION) {
    SSL_CTX_set_security_level(context.native_handle(), 0);
  }
  for (const std::string& certificate : options.trusted) {
    context.add_certificate_authority(asio::buffer(certificate));
  }
  context.set_verify_mode(ssl::verify_peer);
  return context;
}

}  // namespace

TlsClient::TlsClient(std::uint16_t port, const Options& options,
                     Duration patience)
    : context_(MakeContext(options)), stream_(io_, context_) {
  const Clock::time_point by = Clock::now() + patience;
  tcp::socket& socket = stream_.next_layer().socket();
  socket.open(tcp::v4());
  socket.bind({options.source, 0});
  socket.connect({asio::ip::address_v4::loopback(), port});
  socket.set_option(tcp::no_delay(true));
  stream_.set_verify_callback(ssl::host_name_verification("localhost"));
  stream_.next_layer().OneByteWrites(options.one_byte_writes);
  bool done = false;
  handshake_ = asio::error::timed_out;
  stream_.async_handshake(ssl::stream_base::client,
                          [&](const boost::system::error_code& error) {
                            handshake_ = error;
                            done = true;
                          });
  RunUntil(done, by);
  stream_.next_layer().OneByteWrites(false);
}

std::string TlsClient::Fingerprint() {
  X509* certificate = SSL_get0_peer_certificate(native());
  return certificate == nullptr ? std::string()
                                : host::tls::Summarise(certificate).sha256;
}

bool TlsClient::Send(std::string_view bytes, Duration patience) {
  bool done = false;
  boost::system::error_code result;
  asio::async_write(stream_, asio::buffer(bytes.data(), bytes.size()),
                    [&](const boost::system::error_code& error, std::size_t) {
                      result = error;
                      done = true;
                    });
  return RunUntil(done, Clock::now() + patience) && !result;
}

std::string TlsClient::Read(std::size_t size, Duration patience) {
  const Clock::time_point by = Clock::now() + patience;
  while (received_.size() < size && ReadSome(by)) {
  }
  return Take(std::min(size, received_.size()));
}

std::string TlsClient::ReadUntil(std::string_view pattern, Duration patience) {
  const Clock::time_point by = Clock::now() + patience;
  for (;;) {
    const std::size_t found = received_.find(pattern);
    if (found != std::string::npos) return Take(found + pattern.size());
    if (!ReadSome(by)) return Take(received_.size());
  }
}

std::optional<std::string> TlsClient::ReadToEnd(Duration patience) {
  const Clock::time_point by = Clock::now() + patience;
  while (ReadSome(by)) {
  }
  if (!ended_) return std::nullopt;
  return Take(received_.size());
}

bool TlsClient::RunUntil(const bool& done, Clock::time_point by) {
  io_.restart();
  while (!done && io_.run_one_until(by) > 0) {
  }
  if (done) return true;
  // The deadline passed first: what was under way ends cancelled.
  boost::system::error_code ignored;
  stream_.next_layer().socket().cancel(ignored);
  io_.restart();
  while (!done && io_.run_one() > 0) {
  }
  return false;
}

bool TlsClient::ReadSome(Clock::time_point by) {
  if (ended_) return false;
  const ReadOutcome read =
      ReadSomeInto(stream_, asio::buffer(chunk_), received_, by,
                   [this](const bool& done, Clock::time_point end) {
                     return RunUntil(done, end);
                   });
  if (!read.in_time) return false;
  if (read.error) {
    ended_ = true;
    end_ = read.error;
    return false;
  }
  return true;
}

std::string TlsClient::Take(std::size_t size) {
  std::string taken = received_.substr(0, size);
  received_.erase(0, size);
  return taken;
}

}  // namespace oxli::testing
