#include "host/net/asio_socket_component.h"

#include <algorithm>
#include <array>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <string_view>

#include "base/platform_socket.h"
#include "base/thread_check.h"
#include "host/bytes/websocket_frame.h"
#include "host/net/first_bytes.h"
#include "host/web/browser_stream.h"
#include "protocol/limits.h"

namespace oxli::host {
namespace {

using boost::asio::ip::tcp;

constexpr std::chrono::milliseconds kOutOfDescriptorsPause{100};
// How long a new connection may keep quiet before it counts as a room
// client. A room client that only listens joins this much later.
constexpr std::chrono::milliseconds kDetectionWait{250};

// Connections taken from the listen queue in one go.
constexpr int kAcceptsPerRound = 64;

boost::asio::ip::address_v6 AsV6(const boost::asio::ip::address& address) {
  return address.is_v4() ? boost::asio::ip::make_address_v6(
                               boost::asio::ip::v4_mapped, address.to_v4())
                         : address.to_v6();
}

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
boost::system::error_code PrepareClientSocket(base::TcpSocket& socket) {
  boost::system::error_code error;
  socket.set_option(tcp::no_delay(true), error);
  // A peer that vanished without a word is found by keepalive probes, and a
  // write it stopped acknowledging is given up, instead of holding the slot
  // for good.
  if (!error) socket.set_option(tcp::socket::keep_alive(true), error);
  if (!error) error = base::platform::BoundSilentPeers(socket.native_handle());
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
  // Owns the socket the stream uses; held here too, so that a read still
  // under way after the slot let go finds it.
  std::shared_ptr<ClientOutput> output;
};

// A browser between its upgrade request and the room taking it.
struct AsioSocketComponent::Handshake {
  Handshake(Socket s, boost::asio::ip::address address)
      : socket(std::move(s)),
        remote(address),
        browser(std::make_shared<Browser>(socket)) {}

  Socket socket;
  boost::asio::ip::address remote;
  std::shared_ptr<Browser> browser;
};

struct AsioSocketComponent::Undecided {
  explicit Undecided(boost::asio::io_context& io) : socket(io) {}

  Socket socket;
  // What arrived while it could still become a method.
  std::string bytes;
  std::uint32_t serial = 0;
};

struct AsioSocketComponent::Slot {
  enum class Phase : std::uint8_t { kOpen, kFailing };

  // Null while the slot holds no connection.
  std::shared_ptr<ClientOutput> output;
  // An IPv4 peer's as IPv4-mapped.
  boost::asio::ip::address_v6 remote;
  // Tells this connection from earlier ones in the same slot.
  std::uint32_t serial = 0;
  Phase phase = Phase::kOpen;
  // Over its read budget: no read wait until the resume timer says so.
  bool reading_paused = false;
  // A browser's: its WebSocket is in browsers_, its output frames.
  bool browser = false;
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
      detection_timer_(io),
      resume_timer_(io),
      output_(io, writer_threads, *this) {}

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
  std::uint32_t index;
  if (free_undecided_.empty()) {
    index = static_cast<std::uint32_t>(undecided_.size());
    undecided_.emplace_back(io_);
  } else {
    index = free_undecided_.back();
    free_undecided_.pop_back();
  }
  Undecided& undecided = undecided_[index];
  undecided.socket = std::move(socket);
  if (++next_undecided_serial_ == 0) ++next_undecided_serial_;
  undecided.serial = next_undecided_serial_;
  ++undecided_count_;
  boost::system::error_code ignored;
  undecided.socket.non_blocking(true, ignored);
  detection_deadlines_.push_back(
      {std::chrono::steady_clock::now() + kDetectionWait, index,
       undecided.serial});
  ArmDetectionTimer();
  WaitForFirstBytes(index);
}

AsioSocketComponent::Undecided* AsioSocketComponent::FindUndecided(
    std::uint32_t index, std::uint32_t serial) {
  if (index >= undecided_.size() || undecided_[index].serial != serial) {
    return nullptr;
  }
  return &undecided_[index];
}

void AsioSocketComponent::ArmDetectionTimer() {
  if (detection_timer_armed_ || detection_deadlines_.empty()) return;
  detection_timer_armed_ = true;
  detection_timer_.expires_at(detection_deadlines_.front().at);
  detection_timer_.async_wait([this](const boost::system::error_code& error) {
    if (error) return;
    detection_timer_armed_ = false;
    DecideOverdue();
  });
}

void AsioSocketComponent::DecideOverdue() {
  OXLI_EXPECT_THREAD(io_.get_executor());
  const auto now = std::chrono::steady_clock::now();
  while (!detection_deadlines_.empty() &&
         detection_deadlines_.front().at <= now) {
    const DetectionDeadline due = detection_deadlines_.front();
    detection_deadlines_.pop_front();
    if (Undecided* undecided = FindUndecided(due.index, due.serial)) {
      AdmitRoomClient(due.index, undecided->bytes);
    }
  }
  ArmDetectionTimer();
}

void AsioSocketComponent::WaitForFirstBytes(std::uint32_t index) {
  Undecided& undecided = undecided_[index];
  undecided.socket.async_wait(Socket::wait_read,
                              [this, index, serial = undecided.serial](
                                  const boost::system::error_code& error) {
                                OnFirstBytes(index, serial, error);
                              });
}

void AsioSocketComponent::OnFirstBytes(std::uint32_t index,
                                       std::uint32_t serial,
                                       const boost::system::error_code& error) {
  OXLI_EXPECT_THREAD(io_.get_executor());
  Undecided* undecided = FindUndecided(index, serial);
  if (undecided == nullptr) return;
  boost::system::error_code read_error = error;
  std::size_t size = 0;
  if (!read_error) {
    size = undecided->socket.read_some(boost::asio::buffer(read_buffer_),
                                       read_error);
  }
  if (read_error == boost::asio::error::would_block) {
    WaitForFirstBytes(index);
    return;
  }
  // A connection that ends before it said anything is a room client whose
  // next read meets the end again, as a leave.
  if (read_error) {
    AdmitRoomClient(index, undecided->bytes);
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
      WaitForFirstBytes(index);
      return;
    case FirstBytes::kHttp:
      StartHttp(index, bytes);
      return;
    case FirstBytes::kRoomClient:
      AdmitRoomClient(index, bytes);
      return;
  }
}

AsioSocketComponent::Socket AsioSocketComponent::EndDetection(
    std::uint32_t index, std::string_view& bytes, std::string& held) {
  Undecided& undecided = undecided_[index];
  if (!undecided.bytes.empty() && bytes.data() == undecided.bytes.data()) {
    held = std::move(undecided.bytes);
    bytes = held;
  }
  boost::system::error_code ignored;
  undecided.socket.cancel(ignored);
  Socket socket = std::move(undecided.socket);
  undecided.bytes.clear();
  undecided.serial = 0;
  free_undecided_.push_back(index);
  // Once none waits, the table and its deadlines go: a storm's peak is not
  // kept.
  if (--undecided_count_ == 0) {
    std::vector<Undecided>().swap(undecided_);
    std::vector<std::uint32_t>().swap(free_undecided_);
    std::deque<DetectionDeadline>().swap(detection_deadlines_);
  }
  return socket;
}

void AsioSocketComponent::AdmitRoomClient(std::uint32_t index,
                                          std::string_view bytes) {
  std::string held;
  Socket socket = EndDetection(index, bytes, held);
  const SlotIndex slot = RaiseConnectionRequest(std::move(socket));
  if (slot == 0 || bytes.empty()) return;
  output_.NoteArrival();
  events_.OnDataArrival(slot, bytes);
}

void AsioSocketComponent::StartHttp(std::uint32_t index,
                                    std::string_view bytes) {
  std::string held;
  Socket socket = EndDetection(index, bytes, held);
  auto session = std::make_shared<HttpSession>(
      std::move(socket), bytes, request_deadline_,
      HttpSession::Hooks{
          [this](HttpSession& finished) { http_sessions_.erase(&finished); },
          [this](Socket upgraded, UpgradeRequest request) {
            StartBrowser(std::move(upgraded), std::move(request));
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
  auto handshake =
      std::make_shared<Handshake>(std::move(socket), peer.address());
  handshaking_.insert(handshake);
  auto held = std::make_shared<UpgradeRequest>(std::move(request));
  handshake->browser->websocket.async_accept(
      *held, [this, handshake, held](const boost::system::error_code& failed) {
        if (!handshaking_.erase(handshake)) return;
        if (failed) {
          boost::system::error_code ignored;
          handshake->socket.close(ignored);
          return;
        }
        RaiseConnectionRequest(handshake);
      });
}

void AsioSocketComponent::CloseOutsideRoom() {
  boost::system::error_code ignored;
  for (Undecided& undecided : undecided_) undecided.socket.close(ignored);
  std::vector<Undecided>().swap(undecided_);
  std::vector<std::uint32_t>().swap(free_undecided_);
  std::deque<DetectionDeadline>().swap(detection_deadlines_);
  undecided_count_ = 0;
  detection_timer_.cancel();
  detection_timer_armed_ = false;
  for (auto& [pointer, session] : http_sessions_) session->Stop();
  http_sessions_.clear();
  for (const HandshakePtr& handshake : handshaking_) {
    handshake->socket.close(ignored);
  }
  handshaking_.clear();
}

SlotIndex AsioSocketComponent::RaiseConnectionRequest(Socket socket) {
  output_.NoteArrival();
  pending_.emplace(std::move(socket));
  accepted_slot_ = 0;
  const RequestId request = ++pending_request_;
  events_.OnConnectionRequest(request);
  Reject(request);
  return accepted_slot_;
}

SlotIndex AsioSocketComponent::RaiseConnectionRequest(
    const HandshakePtr& browser) {
  output_.NoteArrival();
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
  OXLI_EXPECT_THREAD(io_.get_executor());
  if (request != pending_request_ || slot <= kListenerSlot) return false;
  if (!pending_ && !pending_browser_) return false;
  if (static_cast<std::size_t>(slot) >= slots_.size()) {
    slots_.resize(static_cast<std::size_t>(slot) + 1);
  }
  const std::uint32_t serial = ++next_serial_;
  if (pending_browser_) {
    const HandshakePtr handshake = std::move(pending_browser_);
    pending_browser_.reset();
    Close(slot);
    Slot& entry = slots_[slot];
    entry.output = output_.Open(std::move(handshake->socket), slot,
                                /*framed=*/true);
    entry.browser = true;
    entry.remote = AsV6(handshake->remote);
    Browser& browser =
        *browsers_.insert_or_assign(slot, handshake->browser).first->second;
    browser.output = entry.output;
    BrowserStream& stream = browser.websocket.next_layer();
    // The socket moved into the output; what Beast sends by itself from now
    // on goes out with the room's frames, between them.
    stream.Rebind(entry.output->socket());
    stream.QueueWritesWith([this, slot, serial](std::string_view bytes) {
      Slot* current = FindOpen(slot, serial);
      if (current == nullptr) return;
      if (!output_.Send(*current->output,
                        std::make_shared<const std::string>(bytes))) {
        Fail(slot, false);
      }
    });
  } else {
    Socket socket = std::move(*pending_);
    pending_.reset();
    boost::system::error_code error;
    const tcp::endpoint peer = socket.remote_endpoint(error);
    if (!error) error = PrepareClientSocket(socket);
    if (error) {
      socket.close(error);
      return false;
    }
    Close(slot);
    Slot& entry = slots_[slot];
    entry.output = output_.Open(std::move(socket), slot);
    entry.remote = AsV6(peer.address());
  }
  Slot& entry = slots_[slot];
  entry.serial = serial;
  entry.phase = Slot::Phase::kOpen;
  entry.reading_paused = false;
  accepted_slot_ = slot;
  StartRead(slot);
  return true;
}

void AsioSocketComponent::Reject(RequestId request) {
  OXLI_EXPECT_THREAD(io_.get_executor());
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
  OXLI_EXPECT_THREAD(io_.get_executor());
  if (request != pending_request_) return {};
  if (pending_browser_) return AddressText(pending_browser_->remote);
  if (!pending_) return {};
  boost::system::error_code error;
  const tcp::endpoint peer = pending_->remote_endpoint(error);
  return error ? std::string() : AddressText(peer.address());
}

void AsioSocketComponent::PauseReading(
    SlotIndex slot, std::chrono::steady_clock::duration duration) {
  OXLI_EXPECT_THREAD(io_.get_executor());
  Slot* entry = Find(slot);
  if (entry == nullptr || entry->phase != Slot::Phase::kOpen ||
      entry->reading_paused) {
    return;
  }
  entry->reading_paused = true;
  paused_reads_.push(
      {std::chrono::steady_clock::now() + duration, slot, entry->serial});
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
    const PausedRead due = paused_reads_.top();
    paused_reads_.pop();
    Slot* entry = FindOpen(due.slot, due.serial);
    if (entry == nullptr) continue;
    entry->reading_paused = false;
    events_.OnReadResumed(due.slot);
    entry = FindOpen(due.slot, due.serial);
    if (entry != nullptr && !entry->reading_paused) StartRead(due.slot);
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
    CloseOutsideRoom();
    return;
  }
  Slot* entry = Find(slot);
  if (entry == nullptr) return;
  // A connection whose peer finished sending is still being sent what was
  // queued for it; that ends by itself.
  if (entry->phase == Slot::Phase::kOpen) output_.Close(*entry->output);
  entry->output.reset();
  if (entry->browser) browsers_.erase(slot);
  entry->browser = false;
}

AsioSocketComponent::Slot* AsioSocketComponent::Find(SlotIndex slot) {
  return const_cast<Slot*>(std::as_const(*this).Find(slot));
}

const AsioSocketComponent::Slot* AsioSocketComponent::Find(
    SlotIndex slot) const {
  if (slot <= kListenerSlot ||
      static_cast<std::size_t>(slot) >= slots_.size() || !slots_[slot].output) {
    return nullptr;
  }
  return &slots_[slot];
}

AsioSocketComponent::Slot* AsioSocketComponent::FindOpen(SlotIndex slot,
                                                         std::uint32_t serial) {
  Slot* entry = Find(slot);
  if (entry == nullptr || entry->serial != serial ||
      entry->phase != Slot::Phase::kOpen) {
    return nullptr;
  }
  return entry;
}

SocketState AsioSocketComponent::State(SlotIndex slot) const {
  if (slot == kListenerSlot) {
    return acceptor_.is_open() ? SocketState::kListening : SocketState::kClosed;
  }
  const Slot* entry = Find(slot);
  if (entry == nullptr) return SocketState::kClosed;
  return entry->phase == Slot::Phase::kOpen ? SocketState::kConnected
                                            : SocketState::kClosing;
}

std::string AsioSocketComponent::RemoteHostIP(SlotIndex slot) const {
  const Slot* entry = Find(slot);
  return entry == nullptr
             ? std::string()
             : AddressText(boost::asio::ip::address(entry->remote));
}

void AsioSocketComponent::StartRead(SlotIndex slot) {
  Slot& entry = slots_[slot];
  if (entry.browser) {
    StartBrowserRead(slot);
    return;
  }
  entry.output->socket().async_wait(
      Socket::wait_read, [this, slot, serial = entry.serial](
                             const boost::system::error_code& error) {
        OnReadable(slot, serial, error);
      });
}

void AsioSocketComponent::OnReadable(SlotIndex slot, std::uint32_t serial,
                                     const boost::system::error_code& error) {
  OXLI_EXPECT_THREAD(io_.get_executor());
  Slot* entry = FindOpen(slot, serial);
  if (entry == nullptr || entry->reading_paused) return;
  boost::system::error_code read_error = error;
  std::size_t size = 0;
  if (!read_error) {
    size = entry->output->socket().read_some(boost::asio::buffer(read_buffer_),
                                             read_error);
  }
  if (read_error == boost::asio::error::would_block) {
    StartRead(slot);
    return;
  }
  if (read_error) {
    Fail(slot, read_error == boost::asio::error::eof);
    return;
  }
  output_.NoteArrival();
  events_.OnDataArrival(slot, std::string_view(read_buffer_.data(), size));
  entry = FindOpen(slot, serial);
  if (entry != nullptr && !entry->reading_paused) StartRead(slot);
}

void AsioSocketComponent::StartBrowserRead(SlotIndex slot) {
  const Slot& entry = slots_[slot];
  const std::shared_ptr<Browser>& browser = browsers_.at(slot);
  browser->websocket.async_read_some(
      boost::asio::buffer(browser->payload),
      [this, slot, serial = entry.serial, held = browser](
          const boost::system::error_code& error, std::size_t size) {
        OnBrowserRead(slot, serial, error, size);
      });
}

void AsioSocketComponent::OnBrowserRead(SlotIndex slot, std::uint32_t serial,
                                        const boost::system::error_code& error,
                                        std::size_t size) {
  OXLI_EXPECT_THREAD(io_.get_executor());
  Slot* entry = FindOpen(slot, serial);
  if (entry == nullptr) return;
  if (error) {
    Fail(slot, false);
    return;
  }
  output_.NoteArrival();
  // A message's bytes go to the room as they come, whatever its size: the
  // room's own bound on an unfinished message applies as for any client.
  if (size > 0) {
    events_.OnDataArrival(
        slot, std::string_view(browsers_.at(slot)->payload.data(), size));
  }
  entry = FindOpen(slot, serial);
  if (entry != nullptr && !entry->reading_paused) StartRead(slot);
}

void AsioSocketComponent::SendData(SlotIndex slot, const SharedBytes& bytes) {
  const SharedSlice whole{bytes, *bytes};
  SendPieces(slot, std::span(&whole, 1));
}

void AsioSocketComponent::SendPieces(SlotIndex slot,
                                     std::span<const SharedSlice> pieces) {
  OXLI_EXPECT_THREAD(io_.get_executor());
  Slot* entry = Find(slot);
  if (entry == nullptr || entry->phase != Slot::Phase::kOpen) return;
  bool fits = false;
  if (entry->browser) {
    // One binary frame around the pieces: its header goes first.
    std::size_t size = 0;
    for (const SharedSlice& piece : pieces) size += piece.bytes.size();
    auto header = std::make_shared<std::string>();
    AppendBinaryFrameHeader(size, *header);
    std::vector<SharedSlice> framed{{header, *header}};
    framed.insert(framed.end(), pieces.begin(), pieces.end());
    fits = output_.Send(*entry->output, framed);
  } else {
    fits = output_.Send(*entry->output, pieces);
  }
  // A client that does not read must not hold the host's memory; it is only
  // marked here and leaves as an event of its own.
  if (!fits) Fail(slot, false);
}

void AsioSocketComponent::SetNumbered(SlotIndex slot) {
  OXLI_EXPECT_THREAD(io_.get_executor());
  Slot* entry = Find(slot);
  if (entry == nullptr || entry->phase != Slot::Phase::kOpen) return;
  if (!output_.SetNumbered(*entry->output)) Fail(slot, false);
}

void AsioSocketComponent::SendEventToAll(SlotIndex last_slot,
                                         const SharedBytes& plain,
                                         const SharedBytes& numbered) {
  OXLI_EXPECT_THREAD(io_.get_executor());
  if (last_slot < static_cast<SlotIndex>(slots_.size()) - 1) {
    for (SlotIndex slot = 1; slot <= last_slot; ++slot) {
      const Slot* entry = Find(slot);
      if (entry == nullptr) continue;
      SendData(slot, entry->output->place.numbered && numbered != nullptr
                         ? numbered
                         : plain);
    }
    return;
  }
  output_.SendToAll(plain, numbered);
}

void AsioSocketComponent::CloseAfterLastByte(SlotIndex slot) {
  OXLI_EXPECT_THREAD(io_.get_executor());
  Slot* entry = Find(slot);
  if (entry == nullptr) return;
  if (entry->phase == Slot::Phase::kOpen) {
    output_.CloseAfterLastByte(*entry->output);
  }
  entry->output.reset();
  if (entry->browser) browsers_.erase(slot);
  entry->browser = false;
}

void AsioSocketComponent::OnOutputFailed(int slot) { Fail(slot, false); }

void AsioSocketComponent::Fail(SlotIndex slot, bool peer_done_sending) {
  Slot* entry = Find(slot);
  if (entry == nullptr || entry->phase != Slot::Phase::kOpen) return;
  entry->phase = Slot::Phase::kFailing;
  // A peer that only finished sending (a half-close) still reads: what was
  // queued for it up to now still goes out.
  if (peer_done_sending) {
    output_.CloseAfterLastByte(*entry->output);
  } else {
    output_.Close(*entry->output);
  }
  // The leave runs as an event of its own, never inside the handler that
  // found the failure (a broadcast may still be walking the slots).
  boost::asio::post(io_, [this, slot, serial = entry->serial] {
    const Slot* current = Find(slot);
    if (current != nullptr && current->serial == serial &&
        current->phase == Slot::Phase::kFailing) {
      events_.OnClose(slot);
    }
  });
}

}  // namespace oxli::host
