#include "host/asio_socket_component.h"

#include <algorithm>
#include <chrono>
#include <string_view>

#include "host/platform_socket.h"
#include "host/thread_check.h"
#include "protocol/limits.h"

namespace oxli::host {
namespace {

using boost::asio::ip::tcp;

constexpr std::chrono::milliseconds kOutOfDescriptorsPause{100};

// Connections taken from the listen queue in one go.
constexpr int kAcceptsPerRound = 64;

std::string AddressText(const boost::asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped,
                                            address.to_v6())
        .to_string();
  }
  return address.to_string();
}

// Asio reports system errors in a category of its own that std::errc
// conditions do not match, so they are compared with Asio's names.
bool IsOutOfDescriptors(const boost::system::error_code& error) {
  const boost::system::error_code out_in_system(
      static_cast<int>(std::errc::too_many_files_open_in_system),
      boost::asio::error::get_system_category());
  return error == boost::asio::error::no_descriptors || error == out_in_system;
}

bool IsOutOfResources(const boost::system::error_code& error) {
  return IsOutOfDescriptors(error) ||
         error == boost::asio::error::no_buffer_space ||
         error == boost::asio::error::no_memory;
}

}  // namespace

struct AsioSocketComponent::Connection {
  Connection(std::shared_ptr<ClientOutput> client_output, SlotIndex index,
             std::string address)
      : output(std::move(client_output)),
        slot(index),
        remote_ip(std::move(address)) {}

  enum class Phase { kOpen, kFailing, kClosed };

  std::shared_ptr<ClientOutput> output;
  const SlotIndex slot;
  const std::string remote_ip;
  Phase phase = Phase::kOpen;
  // Over its read budget: no read wait until the resume timer says so.
  bool reading_paused = false;
};

AsioSocketComponent::AsioSocketComponent(boost::asio::io_context& io,
                                         SocketEvents& events,
                                         int writer_threads)
    : io_(io),
      events_(events),
      acceptor_(io),
      accept_pause_(io),
      spare_descriptor_(io),
      resume_timer_(io),
      output_(io, writer_threads) {}

// Runs once the network thread is gone: the writers stop first, with the
// output side, and every socket then closes as it is destroyed.
AsioSocketComponent::~AsioSocketComponent() = default;

std::error_code AsioSocketComponent::Listen(std::uint16_t port) {
  OXLI_EXPECT_THREAD(io_.get_executor());
  Close(kListenerSlot);
  boost::system::error_code error;
  // One dual-stack socket takes IPv4 and IPv6 peers alike; a system without
  // IPv6 gets an IPv4 one.
  tcp::endpoint endpoint(tcp::v6(), port);
  if (listen_address_) {
    endpoint = tcp::endpoint(*listen_address_, port);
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
  ++listen_generation_;
  StartAccept();
  return {};
}

void AsioSocketComponent::StartAccept() {
  acceptor_.async_accept(
      [this, generation = listen_generation_](
          const boost::system::error_code& error, Socket socket) {
        OnAccepted(generation, error, std::move(socket));
      });
}

void AsioSocketComponent::OnAccepted(std::uint64_t generation,
                                     const boost::system::error_code& error,
                                     Socket socket) {
  if (generation != listen_generation_ || !acceptor_.is_open()) return;
  if (error == boost::asio::error::operation_aborted) return;
  if (IsOutOfDescriptors(error) && RefuseOneWithSpareDescriptor()) {
    StartAccept();
    return;
  }
  if (IsOutOfResources(error)) {
    // Retrying at once would spin while no descriptor is free.
    accept_pause_.expires_after(kOutOfDescriptorsPause);
    accept_pause_.async_wait(
        [this, generation](const boost::system::error_code& e) {
          if (!e && generation == listen_generation_ && acceptor_.is_open()) {
            StartAccept();
          }
        });
    return;
  }
  if (!error) {
    RaiseConnectionRequest(std::move(socket));
    // Take the rest of the listen queue now (the acceptor does not block),
    // so a storm of connections is handled, and its joins answered, in a few
    // rounds rather than one round each. A failure here is left for the
    // asynchronous accept to meet and handle.
    for (int more = 1; more < kAcceptsPerRound &&
                       generation == listen_generation_ && acceptor_.is_open();
         ++more) {
      Socket next(io_);
      boost::system::error_code next_error;
      acceptor_.accept(next, next_error);
      if (next_error) break;
      RaiseConnectionRequest(std::move(next));
    }
    if (generation != listen_generation_ || !acceptor_.is_open()) return;
  }
  StartAccept();
}

void AsioSocketComponent::RaiseConnectionRequest(Socket socket) {
  output_.NoteArrival();
  pending_.emplace(std::move(socket));
  const RequestId request = ++pending_request_;
  events_.OnConnectionRequest(request);
  Reject(request);
}

bool AsioSocketComponent::RefuseOneWithSpareDescriptor() {
  if (!spare_descriptor_.is_open()) return false;
  boost::system::error_code error;
  spare_descriptor_.close(error);
  Socket refused(io_);
  acceptor_.accept(refused, error);
  const bool refused_one = !error;
  refused.close(error);
  spare_descriptor_.open(boost::asio::ip::udp::v4(), error);
  return refused_one;
}

bool AsioSocketComponent::Accept(SlotIndex slot, RequestId request) {
  OXLI_EXPECT_THREAD(io_.get_executor());
  if (!pending_ || request != pending_request_ || slot <= kListenerSlot) {
    return false;
  }
  Socket socket = std::move(*pending_);
  pending_.reset();
  boost::system::error_code error;
  const tcp::endpoint peer = socket.remote_endpoint(error);
  if (!error) socket.set_option(tcp::no_delay(true), error);
  // A peer that vanished without a word is found by keepalive probes, and a
  // write it stopped acknowledging is given up, instead of holding the slot
  // for good.
  if (!error) socket.set_option(tcp::socket::keep_alive(true), error);
  if (!error) {
    error = platform::BoundSilentPeers(socket.native_handle());
  }
  if (!error) socket.non_blocking(true, error);
  if (error) {
    socket.close(error);
    return false;
  }
  if (static_cast<std::size_t>(slot) >= slots_.size()) {
    slots_.resize(static_cast<std::size_t>(slot) + 1);
  }
  Close(slot);
  std::string address = AddressText(peer.address());
  slots_[slot] = std::make_shared<Connection>(
      output_.Open(std::move(socket), *this, slot), slot, std::move(address));
  StartRead(slots_[slot]);
  return true;
}

void AsioSocketComponent::Reject(RequestId request) {
  OXLI_EXPECT_THREAD(io_.get_executor());
  if (!pending_ || request != pending_request_) return;
  boost::system::error_code ignored;
  pending_->close(ignored);
  pending_.reset();
}

std::string AsioSocketComponent::PendingRemoteIP(RequestId request) const {
  OXLI_EXPECT_THREAD(io_.get_executor());
  if (!pending_ || request != pending_request_) return {};
  boost::system::error_code error;
  const tcp::endpoint peer = pending_->remote_endpoint(error);
  return error ? std::string() : AddressText(peer.address());
}

void AsioSocketComponent::PauseReading(
    SlotIndex slot, std::chrono::steady_clock::duration duration) {
  OXLI_EXPECT_THREAD(io_.get_executor());
  Connection* connection = Find(slot);
  if (connection == nullptr || connection->phase != Connection::Phase::kOpen ||
      connection->reading_paused) {
    return;
  }
  connection->reading_paused = true;
  paused_reads_.push(
      {std::chrono::steady_clock::now() + duration, slots_[slot]});
  ArmResumeTimer();
}

void AsioSocketComponent::ArmResumeTimer() {
  if (paused_reads_.empty()) return;
  const auto soonest = paused_reads_.top().resume_at;
  if (resume_timer_at_ != std::chrono::steady_clock::time_point{} &&
      resume_timer_at_ <= soonest) {
    return;
  }
  resume_timer_at_ = soonest;
  resume_timer_.expires_at(soonest);
  resume_timer_.async_wait([this](const boost::system::error_code& error) {
    if (error) return;
    resume_timer_at_ = {};
    ResumeDueReads();
  });
}

void AsioSocketComponent::ResumeDueReads() {
  const auto now = std::chrono::steady_clock::now();
  while (!paused_reads_.empty() && paused_reads_.top().resume_at <= now) {
    const ConnectionPtr connection = paused_reads_.top().connection;
    paused_reads_.pop();
    connection->reading_paused = false;
    if (connection->phase != Connection::Phase::kOpen) continue;
    events_.OnReadResumed(connection->slot);
    if (connection->phase == Connection::Phase::kOpen &&
        !connection->reading_paused) {
      StartRead(connection);
    }
  }
  ArmResumeTimer();
}

void AsioSocketComponent::Close(SlotIndex slot) {
  OXLI_EXPECT_THREAD(io_.get_executor());
  boost::system::error_code ignored;
  if (slot == kListenerSlot) {
    ++listen_generation_;
    accept_pause_.cancel();
    acceptor_.close(ignored);
    return;
  }
  if (slot < 0 || static_cast<std::size_t>(slot) >= slots_.size()) return;
  ConnectionPtr connection = std::move(slots_[slot]);
  if (!connection) return;
  // A connection whose peer finished sending is still being sent what was
  // queued for it; that ends by itself.
  if (connection->phase == Connection::Phase::kOpen) {
    output_.Close(*connection->output);
  }
  connection->phase = Connection::Phase::kClosed;
}

AsioSocketComponent::Connection* AsioSocketComponent::Find(
    SlotIndex slot) const {
  if (slot <= kListenerSlot ||
      static_cast<std::size_t>(slot) >= slots_.size()) {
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

void AsioSocketComponent::StartRead(const ConnectionPtr& connection) {
  connection->output->socket().async_wait(
      Socket::wait_read,
      [this, connection](const boost::system::error_code& error) {
        OnReadable(connection, error);
      });
}

void AsioSocketComponent::OnReadable(const ConnectionPtr& connection,
                                     const boost::system::error_code& error) {
  OXLI_EXPECT_THREAD(io_.get_executor());
  if (connection->phase != Connection::Phase::kOpen ||
      connection->reading_paused) {
    return;
  }
  boost::system::error_code read_error = error;
  std::size_t size = 0;
  if (!read_error) {
    size = connection->output->socket().read_some(
        boost::asio::buffer(read_buffer_), read_error);
  }
  if (read_error == boost::asio::error::would_block) {
    StartRead(connection);
    return;
  }
  if (read_error) {
    Fail(connection, read_error == boost::asio::error::eof);
    return;
  }
  output_.NoteArrival();
  events_.OnDataArrival(connection->slot,
                        std::string_view(read_buffer_.data(), size));
  if (connection->phase == Connection::Phase::kOpen &&
      !connection->reading_paused) {
    StartRead(connection);
  }
}

void AsioSocketComponent::SendData(SlotIndex slot, const SharedBytes& bytes) {
  OXLI_EXPECT_THREAD(io_.get_executor());
  Connection* connection = Find(slot);
  if (connection == nullptr || connection->phase != Connection::Phase::kOpen) {
    return;
  }
  // A client that does not read must not hold the host's memory; it is only
  // marked here and leaves as an event of its own.
  if (!output_.Send(*connection->output, bytes)) Fail(slots_[slot], false);
}

void AsioSocketComponent::SendDataToAll(SlotIndex last_slot,
                                        const SharedBytes& bytes) {
  OXLI_EXPECT_THREAD(io_.get_executor());
  if (last_slot < static_cast<SlotIndex>(slots_.size()) - 1) {
    for (SlotIndex slot = 1; slot <= last_slot; ++slot) SendData(slot, bytes);
    return;
  }
  output_.SendToAll(bytes);
}

void AsioSocketComponent::OnOutputFailed(int slot) {
  if (Find(slot) != nullptr) Fail(slots_[slot], false);
}

void AsioSocketComponent::Fail(const ConnectionPtr& connection,
                               bool peer_done_sending) {
  if (connection->phase != Connection::Phase::kOpen) return;
  connection->phase = Connection::Phase::kFailing;
  // A peer that only finished sending (a half-close) still reads: what was
  // queued for it up to now still goes out.
  if (peer_done_sending) {
    output_.CloseAfterLastByte(*connection->output);
  } else {
    output_.Close(*connection->output);
  }
  // The leave runs as an event of its own, never inside the handler that
  // found the failure (a broadcast may still be walking the slots).
  boost::asio::post(io_, [this, connection] {
    if (connection->phase == Connection::Phase::kFailing) {
      events_.OnClose(connection->slot);
    }
  });
}

}  // namespace oxli::host
