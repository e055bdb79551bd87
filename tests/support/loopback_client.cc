#include "tests/support/loopback_client.h"

#include <algorithm>
#include <thread>

namespace oxli::testing {

using boost::asio::ip::tcp;
using Clock = std::chrono::steady_clock;

LoopbackClient::LoopbackClient(const boost::asio::ip::address& address,
                               std::uint16_t port, int receive_buffer,
                               std::optional<boost::asio::ip::address> source)
    : socket_(io_) {
  const tcp::endpoint endpoint(address, port);
  socket_.open(endpoint.protocol());
  if (source) socket_.bind({*source, 0});
  if (receive_buffer > 0) {
    socket_.set_option(
        boost::asio::socket_base::receive_buffer_size(receive_buffer));
  }
  socket_.connect(endpoint);
}

// Polls a non-blocking acceptor every 5 ms and tries at least once even with no patience. The
// acceptor stays non-blocking afterwards. Errors other than would_block give nullptr at once.
std::unique_ptr<LoopbackClient> LoopbackClient::Accept(tcp::acceptor& acceptor,
                                                       Duration patience) {
  const Clock::time_point deadline = Clock::now() + patience;
  std::unique_ptr<LoopbackClient> accepted(new LoopbackClient());
  acceptor.non_blocking(true);
  for (;;) {
    boost::system::error_code error;
    acceptor.accept(accepted->socket_, error);
    if (!error) return accepted;
    if (error != boost::asio::error::would_block || Clock::now() >= deadline)
      return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void LoopbackClient::Send(std::string_view bytes) {
  boost::asio::write(socket_, boost::asio::buffer(bytes.data(), bytes.size()));
}

std::string LoopbackClient::Read(std::size_t size, Duration patience) {
  const Clock::time_point deadline = Clock::now() + patience;
  while (received_.size() < size && ReadSome(deadline)) {
  }
  // On a timeout or an ended connection this hands over the shorter rest and removes it from the
  // buffer.
  return Take(std::min(size, received_.size()));
}

std::string LoopbackClient::ReadUntil(std::string_view pattern,
                                      Duration patience) {
  const Clock::time_point deadline = Clock::now() + patience;
  std::size_t searched = 0;
  for (;;) {
    const std::size_t found = received_.find(pattern, searched);
    if (found != std::string::npos) return Take(found + pattern.size());
    if (received_.size() >= pattern.size()) {
      // Resumes where a match could still begin, since the pattern may be split between reads.
      // With a 4-byte pattern and 10 bytes searched, the next search starts at index 7, keeping
      // the last 3 bytes in play.
      searched = received_.size() - pattern.size() + 1;
    }
    // Without a match the caller gets everything buffered, so a result that does not end in the
    // pattern means a timeout or an ended connection.
    if (!ReadSome(deadline)) return Take(received_.size());
  }
}

std::optional<std::string> LoopbackClient::ReadToEnd(Duration patience) {
  const Clock::time_point deadline = Clock::now() + patience;
  while (ReadSome(deadline)) {
  }
  // On a timeout the bytes gathered so far stay buffered for a later read.
  if (!ended_) return std::nullopt;
  return Take(received_.size());
}

void LoopbackClient::Close() {
  boost::system::error_code ignored;
  socket_.close(ignored);
}

bool LoopbackClient::ReadSome(Clock::time_point deadline) {
  if (ended_) return false;
  boost::system::error_code result;
  std::size_t size = 0;
  socket_.async_read_some(
      boost::asio::buffer(chunk_),
      [&](const boost::system::error_code& error, std::size_t n) {
        result = error;
        size = n;
      });
  io_.restart();
  io_.run_until(deadline);
  // The context stops by itself once the read has completed, so one that is still running means
  // the deadline came first. The handler refers to locals of this call and must run before they
  // go.
  if (!io_.stopped()) {
    // The deadline passed first: let the cancelled read finish.
    socket_.cancel();
    io_.restart();
    io_.run();
  }
  // Appended before the error is examined, so bytes delivered along with an error are kept.
  received_.append(chunk_.data(), size);
  if (result == boost::asio::error::operation_aborted) return size > 0;
  if (result) {
    ended_ = true;
    end_ = result;
    return false;
  }
  return true;
}

void LoopbackClient::Reset() {
  // Lingering for zero seconds makes close drop unsent data and send a reset instead of the normal
  // end of stream.
  socket_.set_option(boost::asio::socket_base::linger(true, 0));
  socket_.close();
}

void LoopbackClient::FinishSending() {
  // Closes only the sending direction: the peer sees end of stream, while its answer can still be
  // read.
  socket_.shutdown(tcp::socket::shutdown_send);
}

std::string LoopbackClient::Take(std::size_t size) {
  std::string taken = received_.substr(0, size);
  received_.erase(0, size);
  return taken;
}

// Binding to port 0 lets the system choose. The port is released on return, so it is free at that
// moment but not reserved.
std::uint16_t UnusedPort() {
  boost::asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(tcp::v4(), 0));
  return acceptor.local_endpoint().port();
}

bool HasIPv6Loopback() {
  boost::asio::io_context io;
  tcp::acceptor acceptor(io);
  boost::system::error_code error;
  acceptor.open(tcp::v6(), error);
  if (!error) {
    // Opening an IPv6 socket can succeed on a machine that has no ::1 address, so the bind is what
    // settles it.
    acceptor.bind(tcp::endpoint(boost::asio::ip::address_v6::loopback(), 0),
                  error);
  }
  return !error;
}

}  // namespace oxli::testing
