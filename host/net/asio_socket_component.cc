#include "host/net/asio_socket_component.h"

#include <chrono>
#include <string_view>

#include "base/connection_guard.h"
#include "base/thread_check.h"
#include "host/bytes/websocket_frame.h"
#include "host/net/socket_options.h"

namespace oxli::host {
namespace {

using boost::asio::ip::tcp;

// A join timeout of 20 gives 20 seconds and false; with 0 the undecided timeout applies, raised to
// kMinUndecidedTimeoutMs when set lower, and the flag is true.
ConnectionSorter::Wait SorterWait(const RoomLimits& limits) {
  // With a join timeout, a connection silent that long would be closed for
  // not joining; without one it is taken for a room client that listens.
  if (limits.join_timeout_seconds > 0) {
    return {std::chrono::seconds(limits.join_timeout_seconds), false};
  }
  return {std::chrono::milliseconds(std::max(limits.undecided_timeout_ms,
                                             limits::kMinUndecidedTimeoutMs)),
          true};
}

}  // namespace

struct AsioSocketComponent::Slot {
  enum class Phase : std::uint8_t { kOpen, kFailing };

  // Null while the slot holds no connection.
  std::shared_ptr<ClientOutput> output;
  // The members up to the address sit in the kind's padding: the table
  // holds an entry per slot up to the highest slot used.
  [[no_unique_address]] ConnectionKind kind;
  Phase phase = Phase::kOpen;
  // Over its read budget: no read wait until its pause is over.
  bool reading_paused = false;
  // Tells this connection from earlier ones in the same slot.
  std::uint32_t serial = 0;
  // An IPv4 peer's as IPv4-mapped.
  boost::asio::ip::address_v6 remote;
};

AsioSocketComponent::AsioSocketComponent(
    boost::asio::io_context& io, SocketEvents& events, int writer_threads,
    RoomLimits limits, std::chrono::milliseconds request_deadline)
    : io_(io),
      events_(events),
      address_limits_(limits),
      listener_(io, [this](Socket socket) { OnAccepted(std::move(socket)); }),
      sorter_(
          io, SorterWait(limits), read_buffer_,
          ConnectionSorter::Hooks{
              [this](Socket socket, Ticket ticket, std::uint64_t log_position,
                     std::string_view first, bool secure) {
                StartRoomClient(std::move(socket), std::move(ticket),
                                log_position, first, secure);
              },
              [this](Socket socket, Ticket ticket, std::string_view first,
                     bool secure) {
                ServeHttp(std::move(socket), std::move(ticket), first, secure);
              },
              [this](Socket socket, Ticket ticket, std::uint64_t log_position,
                     std::string_view first) {
                StartTls(std::move(socket), std::move(ticket), log_position,
                         first);
              }}),
      gateway_(io, limits, request_deadline, address_limits_, events,
               [this](std::shared_ptr<OpenedBrowser> browser) {
                 StartBrowser(std::move(browser));
               }),
      read_pauses_(io,
                   [this](SlotIndex slot, std::uint32_t serial) {
                     base::GuardConnection([&] { ResumeRead(slot, serial); },
                                           [&] { OnFault(slot, serial); });
                   }),
      output_(io, writer_threads, *this),
      tls_threads_(writer_threads),
      exempt_from_tls_(IsLoopbackAddress) {
  static_assert(sizeof(Slot) <= 64, "a slot grew");
  // A room client gets every broadcast since its accept, a TLS one's
  // handshake included.
  output_.KeepLogFor([this]() -> std::optional<std::uint64_t> {
    std::optional<std::uint64_t> oldest = sorter_.OldestLogPosition();
    if (terminator_) {
      const std::optional<std::uint64_t> handshaking =
          terminator_->OldestLogPosition();
      if (handshaking && (!oldest || *handshaking < *oldest)) {
        oldest = handshaking;
      }
    }
    return oldest;
  });
}

// Runs once the network thread is gone: the writers stop first, with the
// output side, and every socket then closes as it is destroyed.
AsioSocketComponent::~AsioSocketComponent() {
  // Operations still pending in the io_context, which outlives the
  // component, may hold a browser's connection: what it counts against its
  // address is given back now, while the counts are here.
  for (Slot& entry : slots_) {
    if (auto* browser = std::get_if<BrowserClient>(&entry.kind)) {
      browser->browser->ticket = Ticket();
    }
  }
  if (pending_browser_) pending_browser_->ticket = Ticket();
}

void AsioSocketComponent::SetListenAddress(
    std::optional<boost::asio::ip::address> address) {
  OXLI_EXPECT_THREAD(io_.get_executor());
  listener_.SetAddress(address);
}

void AsioSocketComponent::UseTls(std::shared_ptr<tls::ReloadableTls> tls) {
  OXLI_EXPECT_THREAD(io_.get_executor());
  tls_ = std::move(tls);
  if (tls_ && !terminator_) {
    terminator_ = std::make_unique<TlsTerminator>(
        io_, tls_threads_, handshake_deadline_,
        [this](TlsTerminator::Decrypted decrypted) {
          OnDecrypted(std::move(decrypted));
        },
        [this](const boost::asio::ip::address& peer) {
          events_.OnConnectionFault(AddressText(peer));
        });
  }
}

void AsioSocketComponent::RequireTls(bool required) {
  OXLI_EXPECT_THREAD(io_.get_executor());
  tls_required_ = required;
}

std::error_code AsioSocketComponent::Listen(std::uint16_t port) {
  OXLI_EXPECT_THREAD(io_.get_executor());
  // Drops the undecided and HTTP connections along with the old listener; clients already in a
  // slot stay connected.
  Close(kListenerSlot);
  return listener_.Listen(port);
}

void AsioSocketComponent::OnAccepted(Socket socket) {
  OXLI_EXPECT_THREAD(io_.get_executor());
  boost::system::error_code error;
  const tcp::endpoint peer = socket.remote_endpoint(error);
  if (error) {
    socket.close(error);
    return;
  }
  ConnectionRefusal refusal{};
  Ticket ticket = address_limits_.Admit(
      peer.address(), std::chrono::steady_clock::now(), refusal);
  if (ticket.count() == nullptr) {
    socket.close(error);
    events_.OnConnectionRefused(AddressLimits::KeyText(peer.address()),
                                refusal);
    return;
  }
  // What the room broadcasts from now on is this connection's, should it
  // turn out to be a room client.
  sorter_.Add(std::move(socket), std::move(ticket), output_.LogEnd());
}

bool AsioSocketComponent::RefusedPlain(
    const boost::asio::ip::address& remote) const {
  return tls_required_ && !exempt_from_tls_(remote);
}

void AsioSocketComponent::StartTls(Socket socket, Ticket ticket,
                                   std::uint64_t log_position,
                                   std::string_view first) {
  if (!terminator_) {
    StartRoomClient(std::move(socket), std::move(ticket), log_position, first,
                    /*secure=*/false);
    return;
  }
  const std::optional<ConnectionEnds> ends = peers_.Of(socket);
  // The TCP connection gets a client's options, keepalive and the bound on
  // unacknowledged writes among them, as the pair's inner end cannot.
  if (!ends || PrepareClientSocket(socket)) return;
  terminator_->Start(std::move(socket), std::move(ticket), log_position, *ends,
                     first, tls_->Current());
}

void AsioSocketComponent::OnDecrypted(TlsTerminator::Decrypted decrypted) {
  OXLI_EXPECT_THREAD(io_.get_executor());
  peers_.NoteInner(decrypted.inner.native_handle(), decrypted.ends);
  sorter_.Add(std::move(decrypted.inner), std::move(decrypted.ticket),
              decrypted.log_position, /*secure=*/true);
}

void AsioSocketComponent::ServeHttp(Socket socket, Ticket ticket,
                                    std::string_view first, bool secure) {
  const std::optional<ConnectionEnds> ends = peers_.Of(socket);
  // A banned address is refused once its kind is known, so that a room
  // client from it can be told why (see the room's connection request).
  if (!ends || events_.RefusesAddress(AddressText(ends->remote.address()))) {
    return;
  }
  gateway_.Serve(
      std::move(socket), std::move(ticket), first, *ends,
      {.local = ends->local,
       .secure = secure,
       .redirect_to_https = !secure && RefusedPlain(ends->remote.address())});
}

void AsioSocketComponent::StartRoomClient(Socket socket, Ticket ticket,
                                          std::uint64_t log_position,
                                          std::string_view first, bool secure) {
  const std::optional<ConnectionEnds> ends = peers_.Of(socket);
  // Gone already, or plain where only TLS is let in: closed unseen.
  if (!ends || (!secure && RefusedPlain(ends->remote.address()))) return;
  pending_.emplace(PendingRaw{std::move(socket), std::move(ticket),
                              log_position, ends->remote.address(), first});
  const SlotIndex slot = RaiseConnectionRequest();
  if (slot == 0 || first.empty()) return;
  output_.NoteArrival();
  events_.OnDataArrival(slot, first);
}

void AsioSocketComponent::StartBrowser(std::shared_ptr<OpenedBrowser> browser) {
  pending_browser_ = std::move(browser);
  RaiseConnectionRequest();
}

// Asks the room about the one pending connection and returns the slot it chose, or 0. The answer
// has to come within OnConnectionRequest: Accept leaves the slot in accepted_slot_, which is
// cleared first so that an earlier request's slot is not returned.
SlotIndex AsioSocketComponent::RaiseConnectionRequest() {
  output_.NoteArrival();
  accepted_slot_ = 0;
  const RequestId request = ++pending_request_;
  // A request the room failed on must not stay pending for the next one.
  try {
    events_.OnConnectionRequest(request);
  } catch (...) {
    Reject(request);
    throw;
  }
  // Closes a connection the room left unanswered. After a successful Accept nothing is pending any
  // more and this does nothing.
  Reject(request);
  return accepted_slot_;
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
    const std::shared_ptr<OpenedBrowser> opened = std::move(pending_browser_);
    pending_browser_.reset();
    Close(slot);
    OpenBrowser(slot, serial, *opened);
  } else {
    PendingRaw raw = std::move(*pending_);
    pending_.reset();
    boost::system::error_code error = PrepareClientSocket(raw.socket);
    if (error) {
      raw.socket.close(error);
      return false;
    }
    // The slot keeps the peer's address from now on.
    peers_.Forget(raw.socket.native_handle());
    Close(slot);
    Slot& entry = slots_[slot];
    entry.output =
        output_.OpenFrom(std::move(raw.socket), slot, raw.log_position);
    entry.remote = AsV6(raw.remote);
    entry.kind = RawClient{std::move(raw.ticket)};
  }
  Slot& entry = slots_[slot];
  entry.serial = serial;
  entry.phase = Slot::Phase::kOpen;
  entry.reading_paused = false;
  accepted_slot_ = slot;
  StartRead(slot);
  return true;
}

void AsioSocketComponent::OpenBrowser(SlotIndex slot, std::uint32_t serial,
                                      OpenedBrowser& opened) {
  Slot& entry = slots_[slot];
  peers_.Forget(opened.socket.native_handle());
  entry.output = output_.Open(std::move(opened.socket), slot, /*framed=*/true);
  entry.remote = AsV6(opened.remote);
  opened.browser->ticket = std::move(opened.ticket);
  entry.kind = BrowserClient{opened.browser};
  BrowserConnection& browser = *opened.browser;
  browser.output = entry.output;
  BrowserStream& stream = browser.websocket.next_layer();
  // The socket moved into the output; what Beast sends by itself from now
  // on goes out with the room's frames, between them.
  stream.Rebind(entry.output->socket());
  stream.ReportFaultsTo([this, slot, serial] { OnFault(slot, serial); });
  stream.MeterReadsWith([this, slot, serial](std::size_t bytes) {
    OnBrowserBytesRead(slot, serial, bytes);
  });
  browser.websocket.control_callback(
      [&browser](boost::beast::websocket::frame_type, std::string_view) {
        ++browser.unreported_frames;
      });
  stream.QueueWritesWith([this, slot, serial](std::string_view bytes) {
    Slot* current = FindOpen(slot, serial);
    if (current == nullptr) return;
    if (!output_.Send(*current->output,
                      std::make_shared<const std::string>(bytes))) {
      Fail(slot, false);
    }
  });
}

void AsioSocketComponent::Reject(RequestId request) {
  OXLI_EXPECT_THREAD(io_.get_executor());
  // Just the newest request can be pending, so an older number must not close the connection that
  // came after it.
  if (request != pending_request_) return;
  boost::system::error_code ignored;
  if (pending_) {
    pending_->socket.close(ignored);
    pending_.reset();
  }
  if (pending_browser_) {
    pending_browser_->socket.close(ignored);
    pending_browser_.reset();
  }
}

void AsioSocketComponent::RejectWithFarewell(RequestId request,
                                             std::string_view farewell) {
  OXLI_EXPECT_THREAD(io_.get_executor());
  if (request == pending_request_ && pending_) {
    // The socket does not block (the sorter made it so): what the kernel
    // does not take at once is not sent.
    boost::system::error_code ignored;
    pending_->socket.write_some(boost::asio::buffer(farewell), ignored);
  }
  Reject(request);
}

std::string_view AsioSocketComponent::PendingFirstBytes(
    RequestId request) const {
  OXLI_EXPECT_THREAD(io_.get_executor());
  if (request != pending_request_ || !pending_) return {};
  return pending_->first_bytes;
}

std::string AsioSocketComponent::PendingRemoteIP(RequestId request) const {
  OXLI_EXPECT_THREAD(io_.get_executor());
  if (request != pending_request_) return {};
  if (pending_browser_) return AddressText(pending_browser_->remote);
  if (!pending_) return {};
  return AddressText(pending_->remote);
}

void AsioSocketComponent::PauseReading(
    SlotIndex slot, std::chrono::steady_clock::duration duration) {
  OXLI_EXPECT_THREAD(io_.get_executor());
  Slot* entry = Find(slot);
  // A second call during a pause changes nothing, so it does not lengthen the pause.
  if (entry == nullptr || entry->phase != Slot::Phase::kOpen ||
      entry->reading_paused) {
    return;
  }
  entry->reading_paused = true;
  // A raw client needs no such step, as OnReadable leaves its bytes in the socket while paused. A
  // websocket read, though, may go back to the socket several times before it completes, so the
  // stream itself is held.
  if (const auto* browser = std::get_if<BrowserClient>(&entry->kind)) {
    browser->browser->websocket.next_layer().Hold();
  }
  read_pauses_.Pause(slot, entry->serial, duration);
}

void AsioSocketComponent::ResumeRead(SlotIndex slot, std::uint32_t serial) {
  OXLI_EXPECT_THREAD(io_.get_executor());
  Slot* entry = FindOpen(slot, serial);
  if (entry == nullptr) return;
  entry->reading_paused = false;
  // The room may pause again or close the slot in this call. The flag is cleared before it so that
  // a new pause is not lost, and the slot is looked up anew after it.
  events_.OnReadResumed(slot);
  entry = FindOpen(slot, serial);
  if (entry != nullptr && !entry->reading_paused) StartRead(slot);
}

void AsioSocketComponent::Close(SlotIndex slot) {
  OXLI_EXPECT_THREAD(io_.get_executor());
  if (slot == kListenerSlot) {
    listener_.Close();
    sorter_.CloseAll();
    gateway_.CloseAll();
    if (terminator_) terminator_->CloseAll();
    return;
  }
  Slot* entry = Find(slot);
  if (entry == nullptr) return;
  // A connection whose peer finished sending is still being sent what was
  // queued for it; that ends by itself.
  if (entry->phase == Slot::Phase::kOpen) output_.Close(*entry->output);
  LetGo(*entry);
}

void AsioSocketComponent::LetGo(Slot& entry) {
  entry.output.reset();
  if (const auto* browser = std::get_if<BrowserClient>(&entry.kind)) {
    // A read held back in the stream goes on, to meet the closed socket.
    browser->browser->websocket.next_layer().Release();
    browser->browser->ticket = Ticket();
  }
  entry.kind = RawClient{};
}

// Shares the lookup of the const overload; casting const away is valid because this object is not
// const here.
AsioSocketComponent::Slot* AsioSocketComponent::Find(SlotIndex slot) {
  return const_cast<Slot*>(std::as_const(*this).Find(slot));
}

// Null for the listener's slot, a slot past the table's end and an empty one. A failing slot is
// still found, so callers that read or send check the phase themselves.
const AsioSocketComponent::Slot* AsioSocketComponent::Find(
    SlotIndex slot) const {
  if (slot <= kListenerSlot ||
      static_cast<std::size_t>(slot) >= slots_.size() || !slots_[slot].output) {
    return nullptr;
  }
  return &slots_[slot];
}

// The lookup for late callbacks. If slot 3 held serial 7 and now holds 9, a handler that carries 7
// gets null and leaves the new connection alone.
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
  OXLI_EXPECT_THREAD(io_.get_executor());
  if (slot == kListenerSlot) {
    return listener_.listening() ? SocketState::kListening
                                 : SocketState::kClosed;
  }
  const Slot* entry = Find(slot);
  if (entry == nullptr) return SocketState::kClosed;
  // A failed slot reads as closing, not closed, until the room closes it, so it does not look free
  // too early.
  return entry->phase == Slot::Phase::kOpen ? SocketState::kConnected
                                            : SocketState::kClosing;
}

std::string AsioSocketComponent::RemoteHostIP(SlotIndex slot) const {
  OXLI_EXPECT_THREAD(io_.get_executor());
  const Slot* entry = Find(slot);
  return entry == nullptr
             ? std::string()
             : AddressText(boost::asio::ip::address(entry->remote));
}

void AsioSocketComponent::StartRead(SlotIndex slot) {
  Slot& entry = slots_[slot];
  const std::uint32_t serial = entry.serial;
  const auto on_fault = [this, slot, serial] { OnFault(slot, serial); };
  if (const auto* browser = std::get_if<BrowserClient>(&entry.kind)) {
    const std::shared_ptr<BrowserConnection>& held = browser->browser;
    held->websocket.next_layer().Release();
    if (held->reading) return;
    held->reading = true;
    held->websocket.async_read_some(
        boost::asio::buffer(held->payload),
        base::Guarded(
            [this, slot, serial, held](const boost::system::error_code& error,
                                       std::size_t size) {
              held->reading = false;
              OnBrowserRead(slot, serial, *held, error, size);
            },
            on_fault));
    return;
  }
  // One capture for both the read and its fault: every idle client has
  // this wait pending.
  entry.output->socket().async_wait(
      Socket::wait_read,
      [this, slot, serial](const boost::system::error_code& error) {
        base::GuardConnection([&] { OnReadable(slot, serial, error); },
                              [&] { OnFault(slot, serial); });
      });
}

void AsioSocketComponent::OnReadable(SlotIndex slot, std::uint32_t serial,
                                     const boost::system::error_code& error) {
  OXLI_EXPECT_THREAD(io_.get_executor());
  Slot* entry = FindOpen(slot, serial);
  // While paused, the bytes stay in the socket and no new wait is armed; ResumeRead does that.
  if (entry == nullptr || entry->reading_paused) return;
  boost::system::error_code read_error = error;
  std::size_t size = 0;
  if (!read_error) {
    size = entry->output->socket().read_some(boost::asio::buffer(read_buffer_),
                                             read_error);
  }
  // Readiness is a hint, and the socket may turn out to have nothing to read; that is no failure,
  // so it waits again.
  if (read_error == boost::asio::error::would_block) {
    StartRead(slot);
    return;
  }
  if (read_error) {
    // End of file may be a half-close, so what is queued still goes out; other errors drop the
    // connection at once.
    Fail(slot, read_error == boost::asio::error::eof);
    return;
  }
  output_.NoteArrival();
  // The view points into the buffer shared by raw clients, so the room must use or copy the bytes
  // within this call.
  events_.OnDataArrival(slot, std::string_view(read_buffer_.data(), size));
  // The room may have closed, refilled or paused the slot during the event, so the old pointer is
  // not used again.
  entry = FindOpen(slot, serial);
  if (entry != nullptr && !entry->reading_paused) StartRead(slot);
}

void AsioSocketComponent::OnBrowserRead(SlotIndex slot, std::uint32_t serial,
                                        BrowserConnection& browser,
                                        const boost::system::error_code& error,
                                        std::size_t size) {
  OXLI_EXPECT_THREAD(io_.get_executor());
  Slot* entry = FindOpen(slot, serial);
  if (entry == nullptr) return;
  // After the browser's close, Beast's reply is queued; it goes out before
  // the connection closes, as the browser waits for it.
  if (error) {
    Fail(slot, error == boost::beast::websocket::error::closed);
    return;
  }
  output_.NoteArrival();
  // Payload is charged as data, so it is taken off the overhead. If 106 bytes were metered and
  // reported and 100 of them prove to be payload, the balance falls to -100, and the next 106
  // metered report just 6.
  browser.unreported_bytes -= static_cast<std::int64_t>(size);
  browser.message_size += size;
  if (browser.websocket.is_message_done()) {
    // An empty message delivers nothing to the room, so it is counted as a frame; otherwise a
    // stream of them would cost the sender no more than their header bytes.
    if (browser.message_size == 0) ++browser.unreported_frames;
    browser.message_size = 0;
  }
  // Frames handled on the way to these bytes are paid for first.
  ReportOverhead(slot, browser);
  entry = FindOpen(slot, serial);
  if (entry == nullptr) return;
  // A message's bytes go to the room as they come, whatever its size: the
  // room's own bound on an unfinished message applies as for any client.
  if (size > 0) {
    events_.OnDataArrival(slot, std::string_view(browser.payload.data(), size));
  }
  entry = FindOpen(slot, serial);
  if (entry != nullptr && !entry->reading_paused) StartRead(slot);
}

void AsioSocketComponent::OnBrowserBytesRead(SlotIndex slot,
                                             std::uint32_t serial,
                                             std::size_t bytes) {
  OXLI_EXPECT_THREAD(io_.get_executor());
  Slot* entry = FindOpen(slot, serial);
  if (entry == nullptr) return;
  // std::get would throw for a raw client, but this hook is set in OpenBrowser alone, and the
  // serial ties it to that connection.
  BrowserConnection& browser = *std::get<BrowserClient>(entry->kind).browser;
  browser.unreported_bytes += static_cast<std::int64_t>(bytes);
  ReportOverhead(slot, browser);
}

// Tells the room what a browser sent beyond its payload. A balance below zero is credit for
// payload already reported as overhead, so it is kept for later reads while a positive one is
// reported and set to zero.
void AsioSocketComponent::ReportOverhead(SlotIndex slot,
                                         BrowserConnection& browser) {
  if (browser.unreported_bytes <= 0 && browser.unreported_frames == 0) return;
  const auto overhead = static_cast<std::size_t>(
      std::max<std::int64_t>(browser.unreported_bytes, 0));
  const int frames = std::exchange(browser.unreported_frames, 0);
  browser.unreported_bytes =
      std::min<std::int64_t>(browser.unreported_bytes, 0);
  // Both counters are settled before this call, so nothing is reported twice if the room's
  // reaction leads back here. The room may close or pause the slot in it.
  events_.OnOverheadRead(slot, overhead, frames);
}

void AsioSocketComponent::SendData(SlotIndex slot, const SharedBytes& bytes) {
  // The slice carries the shared owner along with the view, so the bytes outlive the caller's own
  // reference.
  const SharedSlice whole{bytes, *bytes};
  SendPieces(slot, std::span(&whole, 1));
}

// Queues the pieces as one unit without copying their bytes. For a browser, pieces of 3 and 4
// bytes go out behind one header for 7; a slot that is empty or failing is skipped silently.
void AsioSocketComponent::SendPieces(SlotIndex slot,
                                     std::span<const SharedSlice> pieces) {
  OXLI_EXPECT_THREAD(io_.get_executor());
  Slot* entry = Find(slot);
  if (entry == nullptr || entry->phase != Slot::Phase::kOpen) return;
  bool fits = false;
  if (std::holds_alternative<BrowserClient>(entry->kind)) {
    // One binary frame around the pieces: its header goes first.
    std::size_t size = 0;
    for (const SharedSlice& piece : pieces) size += piece.bytes.size();
    // Shared like the pieces, because the header must live until the output has sent it, which may
    // be after this returns.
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
  // The output's own broadcast takes no slot bound, so it fits just when last_slot reaches the
  // table's end. With six entries, last_slot 5 uses it, while 3 sends to slots 1 to 3 one by one.
  if (last_slot < static_cast<SlotIndex>(slots_.size()) - 1) {
    for (SlotIndex slot = 1; slot <= last_slot; ++slot) {
      const Slot* entry = Find(slot);
      if (entry == nullptr) continue;
      // A numbered client gets the plain bytes too when there is no numbered form. A send that
      // does not fit marks the slot without emptying it, so the walk can go on.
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
  // In a failing slot, Fail has already told the output how to close, so that choice stands.
  if (entry->phase == Slot::Phase::kOpen) {
    output_.CloseAfterLastByte(*entry->output);
  }
  // The slot is free for a new connection from here on, while the output finishes the old one by
  // itself.
  LetGo(*entry);
}

void AsioSocketComponent::OnOutputFailed(int slot) { Fail(slot, false); }

void AsioSocketComponent::OnFault(SlotIndex slot, std::uint32_t serial) {
  OXLI_EXPECT_THREAD(io_.get_executor());
  const Slot* entry = FindOpen(slot, serial);
  if (entry == nullptr) return;
  // Reported before Fail and while the slot is still filled, as the address is read from it.
  events_.OnConnectionFault(
      AddressText(boost::asio::ip::address(entry->remote)));
  Fail(slot, false);
}

// Ends a connection in two steps: the phase changes and the output closes now, and the room hears
// OnClose later. The phase test lets the first failure through and stops repeats, so OnClose is
// posted once per connection.
void AsioSocketComponent::Fail(SlotIndex slot, bool peer_done_sending) {
  OXLI_EXPECT_THREAD(io_.get_executor());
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
    // By the time this runs the room may have closed the slot or given it to another connection;
    // the serial and phase tests keep OnClose from reaching the wrong one.
    const Slot* current = Find(slot);
    if (current != nullptr && current->serial == serial &&
        current->phase == Slot::Phase::kFailing) {
      events_.OnClose(slot);
    }
  });
}

}  // namespace oxli::host
