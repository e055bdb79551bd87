#include "host/asio_socket_component.h"

#include <algorithm>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <string_view>

#include "host/browser_stream.h"
#include "host/first_bytes.h"
#include "host/platform.h"
#include "host/websocket_frame.h"
#include "protocol/limits.h"

namespace oxli::host {
namespace {

using boost::asio::ip::tcp;

constexpr std::chrono::milliseconds kOutOfDescriptorsPause{100};
// How long a new connection may keep quiet before it counts as a room
// client. A room client that only listens joins this much later.
constexpr std::chrono::milliseconds kDetectionWait{250};

// Rounds of arrivals a flush may wait for while clients keep sending, and
// bytes it may let build up meanwhile (join storms queue a user list per
// newcomer; held back long, they would all be in memory at once).
constexpr int kMaxFlushDeferrals = 8;
constexpr std::size_t kMaxUnflushedBytes = 256 * 1024;
// After this much output, once the room has been quiet for a while, memory
// the burst left free goes back to the system: a join storm's user lists
// would otherwise stay in the process's footprint for good.
constexpr std::size_t kTrimAfterBytes = 1024 * 1024;
constexpr std::chrono::milliseconds kQuietBeforeTrim{250};
// Connections taken from the listen queue in one go.
constexpr int kAcceptsPerRound = 64;
// Buffers in one gather write; queued ranges merge, so few are needed.
constexpr std::size_t kMaxBuffersPerWrite = 64;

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

// Options every client's socket gets, a browser's included.
boost::system::error_code PrepareClientSocket(TcpSocket& socket) {
  boost::system::error_code error;
  socket.set_option(tcp::no_delay(true), error);
  // A peer that vanished without a word is found by keepalive probes, and a
  // write it stopped acknowledging is given up, instead of holding the slot
  // for good.
  if (!error) socket.set_option(tcp::socket::keep_alive(true), error);
  if (!error) error = platform::BoundSilentPeers(socket.native_handle());
  if (!error) socket.non_blocking(true, error);
  return error;
}

}  // namespace

struct AsioSocketComponent::Browser {
  explicit Browser(Socket& socket) : websocket(socket) {}

  // Without permessage-deflate, so no extension is ever negotiated and a
  // broadcast's frame is the same bytes for every browser.
  boost::beast::websocket::stream<BrowserStream, /*deflateSupported=*/false>
      websocket;
  std::array<char, 4096> payload{};
};

struct AsioSocketComponent::Undecided {
  explicit Undecided(Socket s)
      : socket(std::move(s)), timer(socket.get_executor()) {}

  Socket socket;
  boost::asio::steady_timer timer;
  // What arrived while it could still become a method.
  std::string bytes;
};

struct AsioSocketComponent::Connection {
  Connection(Socket s, SlotIndex index, std::string address)
      : socket(std::move(s)), slot(index), remote_ip(std::move(address)) {}

  enum class Phase { kOpen, kFailing, kClosed };

  Socket socket;
  // 0 for a browser until the room takes it.
  SlotIndex slot;
  const std::string remote_ip;
  // Set for a browser: its WebSocket, output as frames.
  std::unique_ptr<Browser> browser;
  Phase phase = Phase::kOpen;
  // Queued since the last flush (with writer threads), or all that is
  // queued (without).
  OutputQueue output;
  // The socket took less than it was given; the rest waits until it is
  // writable again.
  bool waiting_to_write = false;
  bool write_scheduled = false;
  // With writer threads: this connection's writer side, and what was queued
  // over the connection's life, so that queued minus written is what waits.
  std::optional<OutputWriters::Stream> writer_side;
  std::uint64_t queued_total = 0;
  bool released = false;
  // Over its read budget: no read wait until the resume timer says so.
  bool reading_paused = false;
  // How far this connection has taken the broadcast log.
  std::uint64_t log_position = 0;
};

AsioSocketComponent::AsioSocketComponent(
    boost::asio::io_context& io, SocketEvents& events, int writer_threads,
    std::chrono::milliseconds request_deadline)
    : io_(io),
      events_(events),
      acceptor_(io),
      accept_pause_(io),
      spare_descriptor_(io),
      request_deadline_(request_deadline),
      resume_timer_(io),
      trim_timer_(io) {
  if (writer_threads > 0) {
    writers_ = std::make_unique<OutputWriters>(
        io, writer_threads,
        OutputWriters::Reports{
            [this](const auto& stream) { OnWriterBlocked(stream); },
            [this](const auto& stream) { OnWriterFailed(stream); },
            [this](const auto& stream) { OnWriterRetired(stream); }});
  }
}

AsioSocketComponent::~AsioSocketComponent() {
  // From here on no writer touches a descriptor, so they close at once.
  writers_.reset();
  for (SlotIndex slot = 1; slot < static_cast<SlotIndex>(slots_.size());
       ++slot) {
    Close(slot);
  }
  Close(kListenerSlot);
  for (auto& [stream, connection] : retiring_) {
    boost::system::error_code ignored;
    connection->socket.close(ignored);
  }
}

std::error_code AsioSocketComponent::Listen(std::uint16_t port) {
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

std::uint16_t AsioSocketComponent::ListeningPort() const {
  boost::system::error_code error;
  const tcp::endpoint endpoint = acceptor_.local_endpoint(error);
  return error ? 0 : endpoint.port();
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
    StartDetection(std::move(socket));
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
      StartDetection(std::move(next));
    }
    if (generation != listen_generation_ || !acceptor_.is_open()) return;
  }
  StartAccept();
}

void AsioSocketComponent::StartDetection(Socket socket) {
  auto undecided = std::make_shared<Undecided>(std::move(socket));
  boost::system::error_code ignored;
  undecided->socket.non_blocking(true, ignored);
  undecided_.insert(undecided);
  undecided->timer.expires_after(kDetectionWait);
  undecided->timer.async_wait(
      [this, undecided](const boost::system::error_code& error) {
        if (error || !undecided_.contains(undecided)) return;
        AdmitRoomClient(undecided, undecided->bytes);
      });
  WaitForFirstBytes(undecided);
}

void AsioSocketComponent::WaitForFirstBytes(const UndecidedPtr& undecided) {
  undecided->socket.async_wait(
      Socket::wait_read,
      [this, undecided](const boost::system::error_code& error) {
        OnFirstBytes(undecided, error);
      });
}

void AsioSocketComponent::OnFirstBytes(const UndecidedPtr& undecided,
                                       const boost::system::error_code& error) {
  if (!undecided_.contains(undecided)) return;
  boost::system::error_code read_error = error;
  std::size_t size = 0;
  if (!read_error) {
    size = undecided->socket.read_some(boost::asio::buffer(read_buffer_),
                                       read_error);
  }
  if (read_error == boost::asio::error::would_block) {
    WaitForFirstBytes(undecided);
    return;
  }
  // A connection that ends before it said anything is a room client whose
  // next read meets the end again, as a leave.
  if (read_error) {
    AdmitRoomClient(undecided, undecided->bytes);
    return;
  }
  std::string_view bytes(read_buffer_.data(), size);
  if (!undecided->bytes.empty()) {
    undecided->bytes.append(bytes);
    bytes = undecided->bytes;
  }
  switch (ClassifyFirstBytes(bytes)) {
    case FirstBytes::kUndecided:
      if (undecided->bytes.empty()) undecided->bytes.assign(bytes);
      WaitForFirstBytes(undecided);
      return;
    case FirstBytes::kHttp:
      StartHttp(undecided, bytes);
      return;
    case FirstBytes::kRoomClient:
      AdmitRoomClient(undecided, bytes);
      return;
  }
}

void AsioSocketComponent::AdmitRoomClient(const UndecidedPtr& undecided,
                                          std::string_view bytes) {
  undecided_.erase(undecided);
  undecided->timer.cancel();
  boost::system::error_code ignored;
  undecided->socket.cancel(ignored);
  const SlotIndex slot = RaiseConnectionRequest(std::move(undecided->socket));
  if (slot == 0 || bytes.empty()) return;
  ++arrivals_;
  events_.OnDataArrival(slot, bytes);
}

void AsioSocketComponent::StartHttp(const UndecidedPtr& undecided,
                                    std::string_view bytes) {
  undecided_.erase(undecided);
  undecided->timer.cancel();
  boost::system::error_code ignored;
  undecided->socket.cancel(ignored);
  auto session = std::make_shared<HttpSession>(
      std::move(undecided->socket), bytes, request_deadline_,
      HttpSession::Hooks{
          [this](HttpSession& finished) { http_sessions_.erase(&finished); },
          [this](Socket socket, UpgradeRequest request) {
            StartBrowser(std::move(socket), std::move(request));
          }});
  http_sessions_.emplace(session.get(), session);
  session->Start();
}

void AsioSocketComponent::StartBrowser(Socket socket, UpgradeRequest request) {
  boost::system::error_code error;
  const tcp::endpoint peer = socket.remote_endpoint(error);
  if (!error) error = PrepareClientSocket(socket);
  if (error) {
    socket.close(error);
    return;
  }
  auto connection = std::make_shared<Connection>(std::move(socket), 0,
                                                 AddressText(peer.address()));
  connection->browser = std::make_unique<Browser>(connection->socket);
  handshaking_.insert(connection);
  auto held = std::make_shared<UpgradeRequest>(std::move(request));
  connection->browser->websocket.async_accept(
      *held,
      [this, connection, held](const boost::system::error_code& handshake) {
        if (!handshaking_.erase(connection)) return;
        boost::system::error_code ignored;
        if (handshake) {
          connection->socket.close(ignored);
          return;
        }
        RaiseConnectionRequest(connection);
      });
}

void AsioSocketComponent::CloseOutsideRoom() {
  boost::system::error_code ignored;
  for (const UndecidedPtr& undecided : undecided_) {
    undecided->timer.cancel();
    undecided->socket.close(ignored);
  }
  undecided_.clear();
  for (auto& [pointer, session] : http_sessions_) session->Stop();
  http_sessions_.clear();
  for (const ConnectionPtr& connection : handshaking_) {
    connection->socket.close(ignored);
  }
  handshaking_.clear();
}

SlotIndex AsioSocketComponent::RaiseConnectionRequest(Socket socket) {
  ++arrivals_;
  pending_.emplace(std::move(socket));
  accepted_slot_ = 0;
  const RequestId request = ++pending_request_;
  events_.OnConnectionRequest(request);
  Reject(request);
  return accepted_slot_;
}

SlotIndex AsioSocketComponent::RaiseConnectionRequest(
    const ConnectionPtr& browser) {
  ++arrivals_;
  pending_browser_ = browser;
  accepted_slot_ = 0;
  const RequestId request = ++pending_request_;
  events_.OnConnectionRequest(request);
  Reject(request);
  return accepted_slot_;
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
  if (request != pending_request_ || slot <= kListenerSlot) return false;
  ConnectionPtr connection;
  if (pending_browser_) {
    connection = std::move(pending_browser_);
    pending_browser_.reset();
    connection->slot = slot;
  } else if (pending_) {
    Socket socket = std::move(*pending_);
    pending_.reset();
    boost::system::error_code error;
    const tcp::endpoint peer = socket.remote_endpoint(error);
    if (!error) error = PrepareClientSocket(socket);
    if (error) {
      socket.close(error);
      return false;
    }
    connection = std::make_shared<Connection>(std::move(socket), slot,
                                              AddressText(peer.address()));
  } else {
    return false;
  }
  if (static_cast<std::size_t>(slot) >= slots_.size()) {
    slots_.resize(static_cast<std::size_t>(slot) + 1);
  }
  Close(slot);
  // Only what is broadcast from now on is for this connection.
  connection->log_position = LogOf(*connection).end();
  if (writers_) {
    connection->writer_side.emplace(connection->socket.native_handle(), slot,
                                    writers_->WriterFor(slot));
  }
  slots_[slot] = connection;
  accepted_slot_ = slot;
  if (connection->browser) {
    ++browsers_;
    connection->browser->websocket.next_layer().QueueWritesWith(
        [this, raw = connection.get()](std::string_view bytes) {
          if (raw->phase == Connection::Phase::kOpen) {
            Queue(*raw, std::make_shared<const std::string>(bytes));
          }
        });
  }
  StartRead(connection);
  return true;
}

void AsioSocketComponent::Reject(RequestId request) {
  if (request != pending_request_) return;
  boost::system::error_code ignored;
  if (pending_) {
    pending_->close(ignored);
    pending_.reset();
  }
  if (pending_browser_) {
    pending_browser_->socket.close(ignored);
    pending_browser_.reset();
  }
}

std::string AsioSocketComponent::PendingRemoteIP(RequestId request) const {
  if (request != pending_request_) return {};
  if (pending_browser_) return pending_browser_->remote_ip;
  if (!pending_) return {};
  boost::system::error_code error;
  const tcp::endpoint peer = pending_->remote_endpoint(error);
  return error ? std::string() : AddressText(peer.address());
}

void AsioSocketComponent::PauseReading(
    SlotIndex slot, std::chrono::steady_clock::duration duration) {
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
  boost::system::error_code ignored;
  if (slot == kListenerSlot) {
    ++listen_generation_;
    accept_pause_.cancel();
    acceptor_.close(ignored);
    CloseOutsideRoom();
    return;
  }
  if (slot < 0 || static_cast<std::size_t>(slot) >= slots_.size()) return;
  ConnectionPtr connection = std::move(slots_[slot]);
  if (!connection) return;
  if (connection->browser) --browsers_;
  connection->phase = Connection::Phase::kClosed;
  Release(connection);
}

void AsioSocketComponent::Release(const ConnectionPtr& connection) {
  connection->output.Clear();
  if (connection->released) return;
  connection->released = true;
  boost::system::error_code ignored;
  if (!writers_) {
    connection->socket.close(ignored);
    return;
  }
  // The peer sees the end now; the descriptor itself stays open until the
  // writer has let go of it, so it cannot be given to another connection
  // while a write may still use it.
  connection->socket.shutdown(Socket::shutdown_both, ignored);
  retiring_.emplace(&*connection->writer_side, connection);
  writers_->Retire(StreamOf(connection));
  writers_->Flush();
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

std::string AsioSocketComponent::LocalIP() const {
  return platform::FirstNonLoopbackIPv4();
}

void AsioSocketComponent::StartRead(const ConnectionPtr& connection) {
  if (connection->browser) {
    StartBrowserRead(connection);
    return;
  }
  connection->socket.async_wait(
      Socket::wait_read,
      [this, connection](const boost::system::error_code& error) {
        OnReadable(connection, error);
      });
}

void AsioSocketComponent::OnReadable(const ConnectionPtr& connection,
                                     const boost::system::error_code& error) {
  if (connection->phase != Connection::Phase::kOpen ||
      connection->reading_paused) {
    return;
  }
  boost::system::error_code read_error = error;
  std::size_t size = 0;
  if (!read_error) {
    size = connection->socket.read_some(boost::asio::buffer(read_buffer_),
                                        read_error);
  }
  if (read_error == boost::asio::error::would_block) {
    StartRead(connection);
    return;
  }
  if (read_error) {
    Fail(connection);
    return;
  }
  ++arrivals_;
  events_.OnDataArrival(connection->slot,
                        std::string_view(read_buffer_.data(), size));
  if (connection->phase == Connection::Phase::kOpen &&
      !connection->reading_paused) {
    StartRead(connection);
  }
}

void AsioSocketComponent::StartBrowserRead(const ConnectionPtr& connection) {
  Browser& browser = *connection->browser;
  browser.websocket.async_read_some(
      boost::asio::buffer(browser.payload),
      [this, connection](const boost::system::error_code& error,
                         std::size_t size) {
        OnBrowserRead(connection, error, size);
      });
}

void AsioSocketComponent::OnBrowserRead(const ConnectionPtr& connection,
                                        const boost::system::error_code& error,
                                        std::size_t size) {
  if (connection->phase != Connection::Phase::kOpen) return;
  if (error) {
    Fail(connection);
    return;
  }
  ++arrivals_;
  // A message's bytes go to the room as they come, whatever its size: the
  // room's own bound on an unfinished message applies as for any client.
  if (size > 0) {
    events_.OnDataArrival(
        connection->slot,
        std::string_view(connection->browser->payload.data(), size));
  }
  if (connection->phase == Connection::Phase::kOpen &&
      !connection->reading_paused) {
    StartRead(connection);
  }
}

void AsioSocketComponent::SendData(SlotIndex slot, const SharedBytes& bytes) {
  Connection* connection = Find(slot);
  if (connection == nullptr || connection->phase != Connection::Phase::kOpen) {
    return;
  }
  Queue(*connection, connection->browser ? std::make_shared<const std::string>(
                                               BinaryFrame(*bytes))
                                         : bytes);
}

void AsioSocketComponent::Queue(Connection& connection,
                                const SharedBytes& bytes) {
  // Broadcasts made before these bytes go out before them.
  if (!CatchUp(connection) || !WithinBound(connection, bytes->size())) {
    return;
  }
  connection.output.Append(bytes, bytes->data(), bytes->size());
  connection.queued_total += bytes->size();
  unflushed_bytes_ += bytes->size();
  if (!connection.write_scheduled) ScheduleWrite(slots_[connection.slot]);
}

BroadcastBuffer& AsioSocketComponent::LogOf(const Connection& connection) {
  return connection.browser ? framed_broadcasts_ : broadcasts_;
}

void AsioSocketComponent::SendDataToAll(SlotIndex last_slot,
                                        const SharedBytes& bytes) {
  if (last_slot < static_cast<SlotIndex>(slots_.size()) - 1) {
    for (SlotIndex slot = 1; slot <= last_slot; ++slot) SendData(slot, bytes);
    return;
  }
  // One copy per broadcast and nothing per client: each connection takes the
  // log when output is next written, as one range per block.
  broadcasts_.Append(*bytes);
  unflushed_bytes_ += bytes->size();
  if (browsers_ > 0) {
    std::string header;
    AppendBinaryFrameHeader(bytes->size(), header);
    framed_broadcasts_.Append(header);
    framed_broadcasts_.Append(*bytes);
  }
  RequestFlush();
}

bool AsioSocketComponent::CatchUp(Connection& connection) {
  const BroadcastBuffer& log = LogOf(connection);
  const std::uint64_t end = log.end();
  if (connection.log_position == end) return true;
  const std::uint64_t size = end - connection.log_position;
  if (!WithinBound(connection, size)) return false;
  log.Take(connection.log_position, connection.output);
  connection.log_position = end;
  connection.queued_total += size;
  return true;
}

bool AsioSocketComponent::WithinBound(Connection& connection,
                                      std::uint64_t more) {
  const std::uint64_t waiting =
      writers_ ? connection.queued_total - connection.writer_side->written()
               : connection.output.size();
  if (waiting + more <= limits::kMaxQueuedOutput) return true;
  // A client that does not read must not hold the host's memory; it is only
  // marked here and leaves as an event of its own.
  Fail(slots_[connection.slot]);
  return false;
}

void AsioSocketComponent::ScheduleWrite(const ConnectionPtr& connection) {
  connection->write_scheduled = true;
  writes_to_start_.push_back(connection);
  RequestFlush();
}

void AsioSocketComponent::RequestFlush() {
  if (flush_posted_) return;
  flush_posted_ = true;
  flush_deferrals_ = 0;
  arrivals_at_flush_post_ = arrivals_;
  boost::asio::post(io_, [this] { FlushWrites(); });
}

void AsioSocketComponent::FlushWrites() {
  // While clients keep sending, let the next round of arrivals join this
  // write: under load each write then carries many messages, which is what
  // fan-out costs (one system call per client per write). Idle, the flush
  // waits for nothing; busy, for a bounded number of rounds.
  if (arrivals_ != arrivals_at_flush_post_ &&
      flush_deferrals_ < kMaxFlushDeferrals &&
      unflushed_bytes_ < kMaxUnflushedBytes) {
    ++flush_deferrals_;
    arrivals_at_flush_post_ = arrivals_;
    boost::asio::post(io_, [this] { FlushWrites(); });
    return;
  }
  flush_posted_ = false;
  bytes_since_trim_ += unflushed_bytes_;
  unflushed_bytes_ = 0;
  if (bytes_since_trim_ >= kTrimAfterBytes) {
    // Each heavy flush pushes the trim back, so it runs once things calm.
    trim_timer_.expires_after(kQuietBeforeTrim);
    trim_timer_.async_wait([this](const boost::system::error_code& error) {
      if (error) return;
      bytes_since_trim_ = 0;
      platform::ReleaseFreeMemory();
    });
  }
  if (broadcasts_.end() != log_forgotten_at_) {
    for (const ConnectionPtr& connection : slots_) {
      if (connection && connection->phase == Connection::Phase::kOpen &&
          CatchUp(*connection) && !connection->write_scheduled) {
        connection->write_scheduled = true;
        writes_to_start_.push_back(connection);
      }
    }
    broadcasts_.Forget();
    framed_broadcasts_.Forget();
    log_forgotten_at_ = broadcasts_.end();
  }
  std::vector<ConnectionPtr> batch;
  batch.swap(writes_to_start_);
  for (const ConnectionPtr& connection : batch) {
    connection->write_scheduled = false;
    if (connection->phase != Connection::Phase::kOpen) continue;
    if (writers_) {
      writers_->Hand(StreamOf(connection), std::move(connection->output));
    } else if (!connection->waiting_to_write) {
      WriteQueued(connection);
    }
  }
  if (writers_) writers_->Flush();
  batch.clear();
  // Keep the grown capacity for the next flush.
  if (writes_to_start_.empty()) writes_to_start_.swap(batch);
}

void AsioSocketComponent::WriteQueued(const ConnectionPtr& connection) {
  while (!connection->output.empty()) {
    gather_.clear();
    const std::size_t offered =
        connection->output.Gather(gather_, kMaxBuffersPerWrite);
    boost::system::error_code error;
    const std::size_t written = connection->socket.write_some(gather_, error);
    if (error == boost::asio::error::would_block ||
        error == boost::asio::error::try_again) {
      WaitUntilWritable(connection);
      return;
    }
    if (error) {
      Fail(connection);
      return;
    }
    connection->output.Consume(written);
    if (written < offered) {
      WaitUntilWritable(connection);
      return;
    }
  }
}

void AsioSocketComponent::WaitUntilWritable(const ConnectionPtr& connection) {
  connection->waiting_to_write = true;
  connection->socket.async_wait(
      Socket::wait_write,
      [this, connection](const boost::system::error_code& error) {
        connection->waiting_to_write = false;
        if (connection->phase != Connection::Phase::kOpen) return;
        if (error) {
          Fail(connection);
          return;
        }
        WriteQueued(connection);
      });
}

void AsioSocketComponent::Fail(const ConnectionPtr& connection) {
  if (connection->phase != Connection::Phase::kOpen) return;
  connection->phase = Connection::Phase::kFailing;
  Release(connection);
  // The leave runs as an event of its own, never inside the handler that
  // found the failure (a broadcast may still be walking the slots).
  boost::asio::post(io_, [this, connection] {
    if (connection->phase == Connection::Phase::kFailing) {
      events_.OnClose(connection->slot);
    }
  });
}

OutputWriters::StreamPtr AsioSocketComponent::StreamOf(
    const ConnectionPtr& connection) {
  return {connection, &*connection->writer_side};
}

AsioSocketComponent::ConnectionPtr AsioSocketComponent::FindStream(
    const OutputWriters::StreamPtr& stream) const {
  const SlotIndex slot = stream->slot();
  if (slot <= kListenerSlot ||
      static_cast<std::size_t>(slot) >= slots_.size()) {
    return nullptr;
  }
  const ConnectionPtr& connection = slots_[slot];
  if (!connection || &*connection->writer_side != stream.get() ||
      connection->phase != Connection::Phase::kOpen) {
    return nullptr;
  }
  return connection;
}

void AsioSocketComponent::OnWriterBlocked(
    const OutputWriters::StreamPtr& stream) {
  const ConnectionPtr connection = FindStream(stream);
  if (!connection) return;
  connection->socket.async_wait(
      Socket::wait_write,
      [this, connection](const boost::system::error_code& error) {
        if (connection->phase != Connection::Phase::kOpen) return;
        if (error) {
          Fail(connection);
          return;
        }
        writers_->Writable(StreamOf(connection));
        writers_->Flush();
      });
}

void AsioSocketComponent::OnWriterFailed(
    const OutputWriters::StreamPtr& stream) {
  if (const ConnectionPtr connection = FindStream(stream)) Fail(connection);
}

void AsioSocketComponent::OnWriterRetired(
    const OutputWriters::StreamPtr& stream) {
  const auto found = retiring_.find(stream.get());
  if (found == retiring_.end()) return;
  boost::system::error_code ignored;
  found->second->socket.close(ignored);
  retiring_.erase(found);
}

}  // namespace oxli::host
