#ifndef OXLI_HOST_WEB_BROWSER_STREAM_H_
#define OXLI_HOST_WEB_BROWSER_STREAM_H_

#include <boost/asio.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/role.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "base/connection_guard.h"
#include "base/tcp_socket.h"

namespace oxli::host {

// What Beast's WebSocket stream reads from and writes to for one browser:
// reads come from the connection's socket; writes go straight to the socket
// during the handshake, and once the browser is in the room into the
// connection's output, so that what Beast sends by itself (a pong, a close)
// lands between whole frames of the room's output instead of inside one.
// Beast parses the browser's frames inside the completions it gives the
// stream; each runs under the connection's guard, so whatever throws there
// ends this connection alone, through the fault callback. Reading can be
// held back here, beneath Beast, since Beast answers pings and drops empty
// messages inside one read of its own that would otherwise never end.
// Network thread only.
class BrowserStream {
 public:
  using executor_type = base::NetworkExecutor;
  // Takes bytes for the browser into its output.
  using Queue = std::function<void(std::string_view)>;
  // Ends the connection after a completion threw; must not throw.
  using Fault = std::function<void()>;

  // Told the bytes read from the socket since it was last called, each time
  // Beast asks for more: everything read before is handled by then.
  using Meter = std::function<void(std::size_t)>;

  BrowserStream(base::TcpSocket& socket, Fault fault)
      : socket_(&socket),
        fault_(std::move(fault)),
        gate_(socket.get_executor()) {}

  executor_type get_executor() noexcept { return socket_->get_executor(); }

  void QueueWritesWith(Queue queue) { queue_ = std::move(queue); }
  void MeterReadsWith(Meter meter) { meter_ = std::move(meter); }

  // While held, a read Beast asks for waits; Release lets it go on.
  void Hold() { held_ = true; }
  void Release() {
    held_ = false;
    gate_.cancel();
  }

  // Replaces the fault callback, as the connection changes hands.
  void ReportFaultsTo(Fault fault) { fault_ = std::move(fault); }

  // Ends the connection as its current holder does after a fault.
  void ReportFault() { fault_(); }

  // The socket moved; only while nothing waits on it.
  void Rebind(base::TcpSocket& socket) { socket_ = &socket; }

  template <class Buffers, class Token>
  auto async_read_some(const Buffers& buffers, Token&& token) {
    // The meter may hold reading back before this read starts.
    if (meter_) meter_(std::exchange(read_since_, 0));
    return boost::asio::async_initiate<Token, void(boost::system::error_code,
                                                   std::size_t)>(
        [this](auto handler, const Buffers& to_read) {
          this->ReadOnceReleased(to_read, std::move(handler));
        },
        token, buffers);
  }

  template <class Buffers, class Token>
  auto async_write_some(const Buffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code,
                                                   std::size_t)>(
        [this](auto handler, const Buffers& to_write) {
          if (!queue_) {
            socket_->async_write_some(to_write, Guard(std::move(handler)));
            return;
          }
          std::string bytes(boost::asio::buffer_size(to_write), '\0');
          boost::asio::buffer_copy(boost::asio::buffer(bytes), to_write);
          queue_(bytes);
          const auto executor =
              boost::asio::get_associated_executor(handler, get_executor());
          boost::asio::post(executor,
                            boost::beast::bind_front_handler(
                                Guard(std::move(handler)),
                                boost::system::error_code(), bytes.size()));
        },
        token, buffers);
  }

 private:
  // Whoever holds the stream while a completion runs (the operation's own
  // handler holds the connection) keeps it alive for the fault too.
  template <class Handler>
  auto Guard(Handler handler) {
    return base::Guarded(std::move(handler), [this] { ReportFault(); });
  }

  using Gate = boost::asio::basic_waitable_timer<
      std::chrono::steady_clock,
      boost::asio::wait_traits<std::chrono::steady_clock>, executor_type>;

  template <class Buffers, class Handler>
  void ReadOnceReleased(const Buffers& buffers, Handler handler) {
    if (held_) {
      gate_.expires_at(Gate::time_point::max());
      gate_.async_wait(Guard([this, buffers, handler = std::move(handler)](
                                 const boost::system::error_code&) mutable {
        ReadOnceReleased(buffers, std::move(handler));
      }));
      return;
    }
    socket_->async_read_some(buffers,
                             Guard([this, handler = std::move(handler)](
                                       const boost::system::error_code& error,
                                       std::size_t size) mutable {
                               read_since_ += size;
                               std::move(handler)(error, size);
                             }));
  }

  // Beast closes its stream's socket only on a timeout of its own; the
  // transport closes it, once no writer uses it, after the read fails.
  friend void beast_close_socket(BrowserStream& stream) {
    boost::system::error_code ignored;
    stream.socket_->shutdown(base::TcpSocket::shutdown_both, ignored);
  }

  base::TcpSocket* socket_;
  Fault fault_;
  Queue queue_;
  Meter meter_;
  std::size_t read_since_ = 0;
  bool held_ = false;
  Gate gate_;
};

// The transport closes the socket itself once the WebSocket is over.
inline void teardown(boost::beast::role_type, BrowserStream&,
                     boost::system::error_code& error) {
  error = {};
}

template <class Handler>
void async_teardown(boost::beast::role_type, BrowserStream& stream,
                    Handler&& handler) {
  boost::asio::post(stream.get_executor(), boost::beast::bind_front_handler(
                                               std::forward<Handler>(handler),
                                               boost::system::error_code()));
}

}  // namespace oxli::host

#endif  // OXLI_HOST_WEB_BROWSER_STREAM_H_
