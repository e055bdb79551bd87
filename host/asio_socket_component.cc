#include "host/asio_socket_component.h"

#include <chrono>
#include <string_view>

#include "host/platform.h"
#include "protocol/limits.h"

namespace oxli::host {
namespace {

using asio::ip::tcp;

constexpr std::chrono::milliseconds kOutOfDescriptorsPause{100};

std::string AddressText(const asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6())
        .to_string();
  }
  return address.to_string();
}

bool IsOutOfResources(const std::error_code& error) {
  return error == std::errc::too_many_files_open ||
         error == std::errc::too_many_files_open_in_system ||
         error == std::errc::no_buffer_space ||
         error == std::errc::not_enough_memory;
}

}  // namespace

struct AsioSocketComponent::Connection {
  Connection(tcp::socket s, SlotIndex index, std::string address)
      : socket(std::move(s)), slot(index), remote_ip(std::move(address)) {}

  enum class Phase { kOpen, kFailing, kClosed };

  tcp::socket socket;
  const SlotIndex slot;
  const std::string remote_ip;
  Phase phase = Phase::kOpen;
  // Bytes waiting for the next write, and those of the write in flight.
  std::vector<SharedBytes> queued;
  std::vector<SharedBytes> writing;
  std::vector<asio::const_buffer> buffers;
  std::size_t queued_bytes = 0;
  bool write_in_flight = false;
  bool write_scheduled = false;
};

AsioSocketComponent::AsioSocketComponent(asio::io_context& io,
                                         SocketEvents& events)
    : io_(io), events_(events), acceptor_(io), accept_pause_(io) {}

AsioSocketComponent::~AsioSocketComponent() {
  for (SlotIndex slot = 1; slot < static_cast<SlotIndex>(slots_.size());
       ++slot) {
    Close(slot);
  }
  Close(kListenerSlot);
}

std::error_code AsioSocketComponent::Listen(std::uint16_t port) {
  Close(kListenerSlot);
  std::error_code error;
  // One dual-stack socket takes IPv4 and IPv6 peers alike; a system without
  // IPv6 gets an IPv4 one.
  tcp::endpoint endpoint(tcp::v6(), port);
  acceptor_.open(endpoint.protocol(), error);
  if (!error) {
    acceptor_.set_option(asio::ip::v6_only(false), error);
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
    acceptor_.listen(asio::socket_base::max_listen_connections, error);
  }
  if (error) {
    std::error_code ignored;
    acceptor_.close(ignored);
    return error;
  }
  ++listen_generation_;
  StartAccept();
  return {};
}

std::uint16_t AsioSocketComponent::ListeningPort() const {
  std::error_code error;
  const tcp::endpoint endpoint = acceptor_.local_endpoint(error);
  return error ? 0 : endpoint.port();
}

void AsioSocketComponent::StartAccept() {
  acceptor_.async_accept(
      [this, generation = listen_generation_](const std::error_code& error,
                                              tcp::socket socket) {
        OnAccepted(generation, error, std::move(socket));
      });
}

void AsioSocketComponent::OnAccepted(std::uint64_t generation,
                                     const std::error_code& error,
                                     tcp::socket socket) {
  if (generation != listen_generation_ || !acceptor_.is_open()) return;
  if (error == asio::error::operation_aborted) return;
  if (IsOutOfResources(error)) {
    // Retrying at once would spin while no descriptor is free.
    accept_pause_.expires_after(kOutOfDescriptorsPause);
    accept_pause_.async_wait([this, generation](const std::error_code& e) {
      if (!e && generation == listen_generation_ && acceptor_.is_open()) {
        StartAccept();
      }
    });
    return;
  }
  if (!error) {
    pending_.emplace(std::move(socket));
    const RequestId request = ++pending_request_;
    events_.OnConnectionRequest(request);
    Reject(request);
    if (generation != listen_generation_ || !acceptor_.is_open()) return;
  }
  StartAccept();
}

bool AsioSocketComponent::Accept(SlotIndex slot, RequestId request) {
  if (!pending_ || request != pending_request_ || slot <= kListenerSlot) {
    return false;
  }
  tcp::socket socket = std::move(*pending_);
  pending_.reset();
  std::error_code error;
  const tcp::endpoint peer = socket.remote_endpoint(error);
  if (!error) socket.set_option(tcp::no_delay(true), error);
  if (!error) socket.non_blocking(true, error);
  if (error) {
    socket.close(error);
    return false;
  }
  if (static_cast<std::size_t>(slot) >= slots_.size()) {
    slots_.resize(static_cast<std::size_t>(slot) + 1);
  }
  Close(slot);
  auto connection = std::make_shared<Connection>(std::move(socket), slot,
                                                 AddressText(peer.address()));
  slots_[slot] = connection;
  StartRead(connection);
  return true;
}

void AsioSocketComponent::Reject(RequestId request) {
  if (!pending_ || request != pending_request_) return;
  std::error_code ignored;
  pending_->close(ignored);
  pending_.reset();
}

void AsioSocketComponent::Close(SlotIndex slot) {
  std::error_code ignored;
  if (slot == kListenerSlot) {
    ++listen_generation_;
    accept_pause_.cancel();
    acceptor_.close(ignored);
    return;
  }
  if (slot < 0 || static_cast<std::size_t>(slot) >= slots_.size()) return;
  ConnectionPtr connection = std::move(slots_[slot]);
  if (!connection) return;
  connection->phase = Connection::Phase::kClosed;
  connection->socket.close(ignored);
  connection->queued.clear();
  connection->queued_bytes = 0;
}

AsioSocketComponent::Connection* AsioSocketComponent::Find(
    SlotIndex slot) const {
  if (slot <= kListenerSlot || static_cast<std::size_t>(slot) >= slots_.size()) {
    return nullptr;
  }
  return slots_[slot].get();
}

SocketState AsioSocketComponent::State(SlotIndex slot) const {
  if (slot == kListenerSlot) {
    return acceptor_.is_open() ? SocketState::kListening : SocketState::kClosed;
  }
  const Connection* connection = Find(slot);
  if (connection == nullptr) return SocketState::kClosed;
  return connection->phase == Connection::Phase::kOpen ? SocketState::kConnected
                                                       : SocketState::kClosing;
}

std::string AsioSocketComponent::RemoteHostIP(SlotIndex slot) const {
  const Connection* connection = Find(slot);
  return connection == nullptr ? std::string() : connection->remote_ip;
}

std::string AsioSocketComponent::LocalIP() const {
  return platform::FirstNonLoopbackIPv4();
}

void AsioSocketComponent::StartRead(const ConnectionPtr& connection) {
  connection->socket.async_wait(
      tcp::socket::wait_read,
      [this, connection](const std::error_code& error) {
        OnReadable(connection, error);
      });
}

void AsioSocketComponent::OnReadable(const ConnectionPtr& connection,
                                     const std::error_code& error) {
  if (connection->phase != Connection::Phase::kOpen) return;
  std::error_code read_error = error;
  std::size_t size = 0;
  if (!read_error) {
    size = connection->socket.read_some(asio::buffer(read_buffer_), read_error);
  }
  if (read_error == asio::error::would_block) {
    StartRead(connection);
    return;
  }
  if (read_error) {
    Fail(connection);
    return;
  }
  events_.OnDataArrival(connection->slot,
                        std::string_view(read_buffer_.data(), size));
  if (connection->phase == Connection::Phase::kOpen) StartRead(connection);
}

void AsioSocketComponent::SendData(SlotIndex slot, const SharedBytes& bytes) {
  Connection* connection = Find(slot);
  if (connection == nullptr || connection->phase != Connection::Phase::kOpen) {
    return;
  }
  if (connection->queued_bytes + bytes->size() > limits::kMaxQueuedOutput) {
    // A client that does not read must not hold the host's memory; it is
    // only marked here and leaves after the handler that sent this.
    Fail(slots_[slot]);
    return;
  }
  connection->queued.push_back(bytes);
  connection->queued_bytes += bytes->size();
  if (!connection->write_in_flight && !connection->write_scheduled) {
    ScheduleWrite(slots_[slot]);
  }
}

void AsioSocketComponent::ScheduleWrite(const ConnectionPtr& connection) {
  connection->write_scheduled = true;
  writes_to_start_.push_back(connection);
  if (flush_posted_) return;
  flush_posted_ = true;
  asio::post(io_, [this] { FlushWrites(); });
}

void AsioSocketComponent::FlushWrites() {
  flush_posted_ = false;
  std::vector<ConnectionPtr> batch;
  batch.swap(writes_to_start_);
  for (const ConnectionPtr& connection : batch) {
    connection->write_scheduled = false;
    if (connection->phase == Connection::Phase::kOpen &&
        !connection->write_in_flight) {
      StartWrite(connection);
    }
  }
  batch.clear();
  // Keep the grown capacity for the next broadcast.
  if (writes_to_start_.empty()) writes_to_start_.swap(batch);
}

void AsioSocketComponent::StartWrite(const ConnectionPtr& connection) {
  if (connection->queued.empty()) return;
  connection->writing.swap(connection->queued);
  connection->buffers.clear();
  for (const SharedBytes& bytes : connection->writing) {
    connection->buffers.emplace_back(bytes->data(), bytes->size());
  }
  connection->write_in_flight = true;
  asio::async_write(connection->socket, connection->buffers,
                    [this, connection](const std::error_code& error,
                                       std::size_t /*written*/) {
                      OnWritten(connection, error);
                    });
}

void AsioSocketComponent::OnWritten(const ConnectionPtr& connection,
                                    const std::error_code& error) {
  connection->write_in_flight = false;
  if (connection->phase != Connection::Phase::kOpen) return;
  if (error) {
    Fail(connection);
    return;
  }
  for (const SharedBytes& bytes : connection->writing) {
    connection->queued_bytes -= bytes->size();
  }
  connection->writing.clear();
  StartWrite(connection);
}

void AsioSocketComponent::Fail(const ConnectionPtr& connection) {
  if (connection->phase != Connection::Phase::kOpen) return;
  connection->phase = Connection::Phase::kFailing;
  std::error_code ignored;
  connection->socket.close(ignored);
  // A write in flight still owns its buffers until it completes, aborted.
  connection->queued.clear();
  connection->queued_bytes = 0;
  // The leave runs as an event of its own, never inside the handler that
  // found the failure (a broadcast may still be walking the slots).
  asio::post(io_, [this, connection] {
    if (connection->phase == Connection::Phase::kFailing) {
      events_.OnClose(connection->slot);
    }
  });
}

}  // namespace oxli::host
