#include "host/net/listener.h"

#include <chrono>

#include "base/connection_guard.h"
#include "base/thread_check.h"
#include "host/net/socket_options.h"

namespace oxli::host {
namespace {

using boost::asio::ip::tcp;

constexpr std::chrono::milliseconds kOutOfDescriptorsPause{100};

// Connections taken from the listen queue in one go.
constexpr int kAcceptsPerRound = 64;

}  // namespace

Listener::Listener(boost::asio::io_context& io, Accepted accepted)
    : io_(io),
      accepted_(std::move(accepted)),
      acceptor_(io),
      accept_pause_(io),
      spare_descriptor_(io) {}

std::error_code Listener::Listen(std::uint16_t port) {
  OXLI_EXPECT_THREAD(io_.get_executor());
  Close();
  boost::system::error_code error;
  // One dual-stack socket takes IPv4 and IPv6 peers alike; a system without
  // IPv6 gets an IPv4 one.
  tcp::endpoint endpoint(tcp::v6(), port);
  if (address_) {
    endpoint = tcp::endpoint(*address_, port);
    acceptor_.open(endpoint.protocol(), error);
    if (error) return error;
  } else {
    acceptor_.open(endpoint.protocol(), error);
    if (!error) {
      acceptor_.set_option(boost::asio::ip::v6_only(false), error);
    }
  }
  if (error) {
    acceptor_.close(error);
    endpoint = tcp::endpoint(tcp::v4(), port);
    acceptor_.open(endpoint.protocol(), error);
    if (error) return error;
  }
  // A restart on the same port must not wait for old connections to time out.
  acceptor_.set_option(tcp::acceptor::reuse_address(true), error);
  if (!error) acceptor_.bind(endpoint, error);
  if (!error) {
    acceptor_.listen(boost::asio::socket_base::max_listen_connections, error);
  }
  // Refusing with the spare descriptor accepts synchronously; that must not
  // block when the connection is gone by then.
  if (!error) acceptor_.non_blocking(true, error);
  if (error) {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    return error;
  }
  if (!spare_descriptor_.is_open()) {
    boost::system::error_code ignored;
    spare_descriptor_.open(boost::asio::ip::udp::v4(), ignored);
  }
  ++generation_;
  StartAccept();
  return {};
}

void Listener::Close() {
  OXLI_EXPECT_THREAD(io_.get_executor());
  ++generation_;
  accept_pause_.cancel();
  boost::system::error_code ignored;
  acceptor_.close(ignored);
}

bool Listener::listening() const {
  OXLI_EXPECT_THREAD(io_.get_executor());
  return acceptor_.is_open();
}

bool Listener::Current(std::uint64_t generation) const {
  return generation == generation_ && acceptor_.is_open();
}

void Listener::StartAccept() {
  acceptor_.async_accept(
      [this, generation = generation_](const boost::system::error_code& error,
                                       base::TcpSocket socket) {
        OnAccepted(generation, error, std::move(socket));
      });
}

void Listener::OnAccepted(std::uint64_t generation,
                          const boost::system::error_code& error,
                          base::TcpSocket socket) {
  OXLI_EXPECT_THREAD(io_.get_executor());
  if (!Current(generation) || error == boost::asio::error::operation_aborted) {
    return;
  }
  if (IsOutOfDescriptors(error) && RefuseOneWithSpareDescriptor()) {
    StartAccept();
    return;
  }
  if (IsOutOfResources(error)) {
    // Retrying at once would spin while no descriptor is free.
    accept_pause_.expires_after(kOutOfDescriptorsPause);
    accept_pause_.async_wait(
        [this, generation](const boost::system::error_code& e) {
          if (!e && Current(generation)) StartAccept();
        });
    return;
  }
  if (!error) {
    Hand(std::move(socket));
    // Take the rest of the listen queue now (the acceptor does not block),
    // so a storm of connections is handled, and its joins answered, in a few
    // rounds rather than one round each. A failure here is left for the
    // asynchronous accept to meet and handle.
    for (int more = 1; more < kAcceptsPerRound && Current(generation); ++more) {
      base::TcpSocket next(io_);
      boost::system::error_code next_error;
      acceptor_.accept(next, next_error);
      if (next_error) break;
      Hand(std::move(next));
    }
    if (!Current(generation)) return;
  }
  StartAccept();
}

void Listener::Hand(base::TcpSocket socket) {
  // A connection whose handling throws is lost alone: its socket closes as
  // the exception leaves, and the listener goes on.
  base::GuardConnection([&] { accepted_(std::move(socket)); }, [] {});
}

bool Listener::RefuseOneWithSpareDescriptor() {
  if (!spare_descriptor_.is_open()) return false;
  boost::system::error_code error;
  spare_descriptor_.close(error);
  base::TcpSocket refused(io_);
  acceptor_.accept(refused, error);
  const bool refused_one = !error;
  refused.close(error);
  spare_descriptor_.open(boost::asio::ip::udp::v4(), error);
  return refused_one;
}

}  // namespace oxli::host
