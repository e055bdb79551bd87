/*
 * Drives a blocking WebSocket session against a local port, with reads and the closing handshake
 * bounded by deadlines. Both reading methods go through ReadMessage, which starts one asynchronous
 * read, runs the client's own io_context until the deadline and appends the message to a shared
 * buffer. Bytes beyond what a caller asked for stay there for the next Read. A read that fails or
 * times out ends the stream for good, so later reads return only what is already buffered.
 */
#include "tests/support/browser_client.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>

namespace oxli::testing {

namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using boost::asio::ip::tcp;
using Clock = std::chrono::steady_clock;

BrowserClient::BrowserClient(std::uint16_t port, int receive_buffer)
    : socket_(io_) {
  const tcp::endpoint endpoint(boost::asio::ip::address_v4::loopback(), port);
  socket_.next_layer().open(endpoint.protocol());
  // Set between open and connect because TCP settles its window scaling while connecting.
  if (receive_buffer > 0) {
    socket_.next_layer().set_option(
        boost::asio::socket_base::receive_buffer_size(receive_buffer));
  }
  socket_.next_layer().connect(endpoint);
  const std::string host = "127.0.0.1:" + std::to_string(port);
  // The decorator edits the upgrade request, so it has to be in place before handshake sends that
  // request.
  socket_.set_option(websocket::stream_base::decorator(
      [host](websocket::request_type& request) {
        request.set(http::field::origin, "http://" + host);
      }));
  socket_.handshake(host, "/ws");
}

void BrowserClient::Send(std::string_view bytes, bool text) {
  socket_.text(text);
  socket_.write(boost::asio::buffer(bytes.data(), bytes.size()));
}

void BrowserClient::Ping() { socket_.ping({}); }

void BrowserClient::Cork(bool corked) {
  const int value = corked ? 1 : 0;
  setsockopt(socket_.next_layer().native_handle(), IPPROTO_TCP, TCP_CORK,
             &value, sizeof value);
}

std::string BrowserClient::Read(std::size_t size, Duration patience) {
  const Clock::time_point deadline = Clock::now() + patience;
  while (received_.size() < size && ReadMessage(deadline)) {
  }
  // With size 5 and messages "abc" and "defg", this returns "abcde" and leaves "fg" buffered.
  const std::string taken =
      received_.substr(0, std::min(size, received_.size()));
  received_.erase(0, taken.size());
  return taken;
}

bool BrowserClient::EndsWithin(Duration patience) {
  const Clock::time_point deadline = Clock::now() + patience;
  while (ReadMessage(deadline)) {
  }
  // An earlier timeout also sets ended_, so timed_out_ tells the two apart: once any read has
  // timed out, this stays false.
  return ended_ && !timed_out_;
}

void BrowserClient::Close() {
  boost::system::error_code ignored;
  socket_.next_layer().close(ignored);
}

bool BrowserClient::CloseCleanly(Duration patience) {
  // The starting value doubles as a mark that the handler has not run yet.
  boost::system::error_code result = boost::asio::error::timed_out;
  socket_.async_close(
      websocket::close_code::normal,
      [&](const boost::system::error_code& error) { result = error; });
  io_.restart();
  io_.run_until(Clock::now() + patience);
  ended_ = true;
  // Closing the socket aborts the pending close, and the second run lets its handler finish while
  // result, which it captures by reference, still exists. The handler then stores an error, so the
  // method returns false.
  if (result == boost::asio::error::timed_out) {
    Close();
    io_.restart();
    io_.run();
  }
  return !result;
}

bool BrowserClient::ReadMessage(Clock::time_point deadline) {
  if (ended_) return false;
  boost::system::error_code result;
  bool done = false;
  socket_.async_read(message_,
                     [&](const boost::system::error_code& error, std::size_t) {
                       result = error;
                       done = true;
                     });
  // A context that ran out of work stays stopped, and without restart the next run would return at
  // once.
  io_.restart();
  io_.run_until(deadline);
  if (!done) {
    // The deadline passed first: the stream is of no more use.
    Close();
    io_.restart();
    io_.run();
    ended_ = true;
    timed_out_ = true;
    return false;
  }
  if (result) {
    ended_ = true;
    return false;
  }
  // Sticky: one text message makes this false for the rest of the connection.
  only_binary_ = only_binary_ && socket_.got_binary();
  received_ += boost::beast::buffers_to_string(message_.data());
  message_.clear();
  return true;
}

}  // namespace oxli::testing
