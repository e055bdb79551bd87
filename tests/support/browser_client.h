#ifndef OXLI_TESTS_SUPPORT_BROWSER_CLIENT_H_
#define OXLI_TESTS_SUPPORT_BROWSER_CLIENT_H_

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace oxli::testing {

// What a browser's page does on the room's port, on Beast's own WebSocket
// client: opens /ws with the page's Origin, sends room bytes as messages and
// reads the host's messages with a deadline. Runs its own io_context on the
// calling thread.
class BrowserClient {
 public:
  using Duration = std::chrono::milliseconds;
  static constexpr Duration kPatience{10000};

  // Connects and completes the handshake; throws
  // boost::system::system_error when either fails. A receive_buffer above 0
  // shrinks the socket's receive buffer first, for a browser that is meant
  // to fall behind.
  explicit BrowserClient(std::uint16_t port, int receive_buffer = 0);

  // One WebSocket message, binary unless text is set.
  void Send(std::string_view bytes, bool text = false);
  // A ping with no payload.
  void Ping();
  // While corked, what is sent waits to leave together, so that the host
  // reads it in one go.
  void Cork(bool corked);

  // The next size bytes of what the host sent, whatever the messages they
  // came in; fewer when the deadline passes or the connection ends first.
  std::string Read(std::size_t size, Duration patience = kPatience);

  // Whether every message so far was binary.
  bool OnlyBinary() const { return only_binary_; }

  // Whether the host ends the connection before the deadline.
  bool EndsWithin(Duration patience = kPatience);

  void Close();

  // Sends a close frame, as a page's close() does, and waits for the host's
  // reply; whether it came before the deadline and the connection's end.
  bool CloseCleanly(Duration patience = kPatience);

 private:
  bool ReadMessage(std::chrono::steady_clock::time_point deadline);

  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> socket_;
  boost::beast::flat_buffer message_;
  std::string received_;
  bool ended_ = false;
  bool timed_out_ = false;
  bool only_binary_ = true;
};

}  // namespace oxli::testing

#endif  // OXLI_TESTS_SUPPORT_BROWSER_CLIENT_H_
