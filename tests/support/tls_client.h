#ifndef OXLI_TESTS_SUPPORT_TLS_CLIENT_H_
#define OXLI_TESTS_SUPPORT_TLS_CLIENT_H_

#include <openssl/ssl.h>

#include <array>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/buffers_prefix.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oxli::testing {

// A TCP socket whose writes may be cut to one byte each, so that what TLS
// sends (a ClientHello first) arrives a byte at a time.
class PacedSocket {
 public:
  using executor_type = boost::asio::ip::tcp::socket::executor_type;
  using lowest_layer_type = boost::asio::ip::tcp::socket::lowest_layer_type;

  explicit PacedSocket(boost::asio::io_context& io) : socket_(io) {}

  executor_type get_executor() { return socket_.get_executor(); }
  boost::asio::ip::tcp::socket& socket() { return socket_; }
  lowest_layer_type& lowest_layer() { return socket_.lowest_layer(); }
  void OneByteWrites(bool on) { one_byte_ = on; }

  template <typename Buffers, typename Handler>
  auto async_read_some(const Buffers& buffers, Handler&& handler) {
    return socket_.async_read_some(buffers, std::forward<Handler>(handler));
  }
  template <typename Buffers, typename Handler>
  auto async_write_some(const Buffers& buffers, Handler&& handler) {
    return socket_.async_write_some(
        boost::beast::buffers_prefix(one_byte_ ? 1 : SIZE_MAX, buffers),
        std::forward<Handler>(handler));
  }

 private:
  boost::asio::ip::tcp::socket socket_;
  bool one_byte_ = false;
};

// A TLS client of the room's port for tests, on Asio's SSL stream: connects
// from a loopback address, trusts the certificates given, and reads with a
// deadline so that a missing answer fails the test instead of hanging it.
// Runs its own io_context on the calling thread.
class TlsClient {
 public:
  using Duration = std::chrono::milliseconds;
  static constexpr Duration kPatience{10000};

  struct Options {
    // The certificates (PEM) it trusts.
    std::vector<std::string> trusted;
    boost::asio::ip::address source = boost::asio::ip::address_v4::loopback();
    int min_version = TLS1_2_VERSION;
    int max_version = TLS1_3_VERSION;
    // The handshake's bytes leave one at a time.
    bool one_byte_writes = false;
  };

  // Connects and runs the handshake; handshake() says how it ended.
  TlsClient(std::uint16_t port, const Options& options,
            Duration patience = kPatience);

  const boost::system::error_code& handshake() const { return handshake_; }
  // The SHA-256 fingerprint of the host's certificate ("AB:CD:…").
  std::string Fingerprint();
  SSL* native() { return stream_.native_handle(); }

  // Whether the bytes were written whole before the deadline.
  bool Send(std::string_view bytes, Duration patience = kPatience);
  // The next size bytes; fewer when the deadline passes or the stream ends.
  std::string Read(std::size_t size, Duration patience = kPatience);
  // The bytes up to and including pattern; all there is when the deadline
  // passes or the stream ends first.
  std::string ReadUntil(std::string_view pattern,
                        Duration patience = kPatience);
  // What arrives until the host ends the stream; nullopt when it is still
  // open at the deadline.
  std::optional<std::string> ReadToEnd(Duration patience = kPatience);
  // How the stream ended: eof after the host's close_notify.
  boost::system::error_code end() const { return end_; }

 private:
  // Runs the io_context until done or the deadline; false on the deadline,
  // after cancelling what was under way.
  bool RunUntil(const bool& done, std::chrono::steady_clock::time_point by);
  bool ReadSome(std::chrono::steady_clock::time_point by);
  std::string Take(std::size_t size);

  boost::asio::io_context io_;
  boost::asio::ssl::context context_;
  boost::asio::ssl::stream<PacedSocket> stream_;
  boost::system::error_code handshake_;
  std::string received_;
  bool ended_ = false;
  boost::system::error_code end_;
  std::array<char, 16 * 1024> chunk_{};
};

}  // namespace oxli::testing

#endif  // OXLI_TESTS_SUPPORT_TLS_CLIENT_H_
