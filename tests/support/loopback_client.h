#ifndef OXLI_TESTS_SUPPORT_LOOPBACK_CLIENT_H_
#define OXLI_TESTS_SUPPORT_LOOPBACK_CLIENT_H_

#include <array>
#include <boost/asio.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace oxli::testing {

// A chat client for tests on a real TCP connection: sends bytes, and reads
// with a deadline so that a missing message fails the test instead of
// hanging it. Runs its own io_context on the calling thread.
class LoopbackClient {
 public:
  using Duration = std::chrono::milliseconds;
  static constexpr Duration kPatience{10000};

  // Connects at once; throws boost::system::system_error when nobody listens. A
  // receive_buffer above 0 shrinks the socket's receive buffer first, for a
  // peer that is meant to fall behind. A source binds the client to that
  // (loopback) address first, for a peer of an address of its own.
  LoopbackClient(const boost::asio::ip::address& address, std::uint16_t port,
                 int receive_buffer = 0,
                 std::optional<boost::asio::ip::address> source = std::nullopt);
  explicit LoopbackClient(std::uint16_t port)
      : LoopbackClient(boost::asio::ip::address_v4::loopback(), port) {}

  // The next connection acceptor takes, as the far end of a client: for a
  // test that plays the host. nullptr when none comes by the deadline.
  static std::unique_ptr<LoopbackClient> Accept(
      boost::asio::ip::tcp::acceptor& acceptor, Duration patience = kPatience);

  void Send(std::string_view bytes);

  // The next size bytes; fewer when the deadline passes or the peer closes
  // first.
  std::string Read(std::size_t size, Duration patience = kPatience);

  // The bytes up to and including the next occurrence of pattern; all there
  // is when the deadline passes or the peer closes first.
  std::string ReadUntil(std::string_view pattern,
                        Duration patience = kPatience);

  // The bytes that arrive until the peer ends the connection; nullopt when it
  // is still open at the deadline.
  std::optional<std::string> ReadToEnd(Duration patience = kPatience);

  // How the connection ended: boost::asio::error::eof for an orderly close.
  boost::system::error_code end() const { return end_; }

  void Close();
  // Ends with a reset (SO_LINGER 0) instead of an orderly close.
  void Reset();
  // Shuts the sending side down, as netcat does at the end of its input; the
  // client still reads.
  void FinishSending();

 private:
  LoopbackClient() : socket_(io_) {}

  // Waits for one more chunk until the deadline; false when none came.
  bool ReadSome(std::chrono::steady_clock::time_point deadline);
  std::string Take(std::size_t size);

  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
  std::string received_;
  bool ended_ = false;
  boost::system::error_code end_;
  std::array<char, 64 * 1024> chunk_{};
};

// A TCP port that nobody listens on at this moment. Another process may take
// it before the caller does, so callers try again a few times.
std::uint16_t UnusedPort();

// Calls listen(port) with unused ports until it answers true (it listens):
// another process may take a port between asking and listening, so a few
// tries make that harmless. Returns the port, 0 when every try failed.
template <typename Listen>
std::uint16_t ListenOnUnusedPort(Listen listen, int tries = 5) {
  for (int attempt = 0; attempt < tries; ++attempt) {
    const std::uint16_t port = UnusedPort();
    if (listen(port)) return port;
  }
  return 0;
}

// Whether this machine can connect to ::1.
bool HasIPv6Loopback();

}  // namespace oxli::testing

#endif  // OXLI_TESTS_SUPPORT_LOOPBACK_CLIENT_H_
