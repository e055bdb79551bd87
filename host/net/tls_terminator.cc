#include "host/net/tls_terminator.h"

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <string>

#include "base/connection_guard.h"
#include "base/platform.h"
#include "base/thread_check.h"

namespace oxli::host {
namespace {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using boost::system::error_code;

// How long a closing session waits for its close_notify to be answered.
constexpr std::chrono::seconds kGoodbyeDeadline{1};
// What one read from the room's side takes at most, written as one batch.
constexpr std::size_t kBatchBytes = 64 * 1024;

// Whether a read from the peer ended as an end of its stream rather than
// as a failure: a close_notify, or a close without one (many clients end
// so), which can truncate nothing the room relies on.
bool IsEndOfStream(const error_code& error) {
  return error == asio::error::eof || error == ssl::error::stream_truncated;
}

}  // namespace

// One TLS connection, from its handshake to its close. Everything it does
// runs on its strand; it lives as long as a handler of its own holds it.
class TlsTerminator::Session : public std::enable_shared_from_this<Session> {
 public:
  using Strand = asio::strand<asio::io_context::executor_type>;
  using Tcp = asio::basic_stream_socket<asio::ip::tcp, Strand>;
  using Pair = asio::basic_stream_socket<asio::local::stream_protocol, Strand>;

  Session(TlsTerminator& owner, std::uint64_t id, Strand strand, Tcp socket,
          asio::ip::address peer, std::shared_ptr<tls::ServerTls> tls,
          std::string_view first)
      : owner_(owner),
        id_(id),
        peer_(peer),
        strand_(strand),
        tls_(std::move(tls)),
        stream_(std::move(socket), tls_->context()),
        room_side_(strand),
        deadline_(strand),
        first_(first) {}

  // A handler of this session, run under its guard: what throws ends it.
  template <typename Handler>
  auto Guard(Handler handler) {
    return base::Guarded(std::move(handler),
                         [self = shared_from_this()] { self->Fault(); });
  }

  void Start(std::chrono::milliseconds handshake_deadline) {
    OXLI_EXPECT_THREAD(strand_);
    deadline_.expires_after(handshake_deadline);
    deadline_.async_wait(Guard([self = shared_from_this()](error_code error) {
      // An expiry already on its way when the handshake ended is late.
      if (!error && !self->handshaken_) self->End();
    }));
    stream_.async_handshake(
        ssl::stream_base::server, asio::buffer(first_),
        Guard([self = shared_from_this()](error_code error, std::size_t) {
          self->OnHandshake(error);
        }));
  }

  const Strand& strand() const { return strand_; }

  // Ends the connection at once.
  void End() {
    OXLI_EXPECT_THREAD(strand_);
    if (ended_) return;
    ended_ = true;
    error_code ignored;
    deadline_.cancel();
    stream_.next_layer().close(ignored);
    room_side_.close(ignored);
    if (!handshaken_) Report(-1);
  }

 private:
  // Ends the session after one of its handlers threw, and tells the room.
  void Fault() {
    End();
    asio::post(owner_.network_,
               [&owner = owner_, peer = peer_] { owner.fault_(peer); });
  }

  // Tells the owner, on the network thread, how the handshake ended.
  void Report(int inner_descriptor) {
    asio::post(owner_.network_, [&owner = owner_, id = id_, inner_descriptor] {
      owner.OnHandshakeDone(id, inner_descriptor);
    });
  }

  void OnHandshake(const error_code& error) {
    if (ended_) return;
    if (error) return End();
    std::string().swap(first_);
    std::array<int, 2> pair{};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0,
                     pair.data()) != 0) {
      return End();
    }
    error_code failed;
    room_side_.assign(asio::local::stream_protocol(), pair[0], failed);
    // Its reads after a readiness wait must never block the thread.
    if (!failed) room_side_.non_blocking(true, failed);
    if (failed) {
      ::close(pair[0]);
      ::close(pair[1]);
      return End();
    }
    deadline_.cancel();
    handshaken_ = true;
    Report(pair[1]);
    ReadPeer();
    WaitForRoom();
  }

  // The peer's bytes, to the room: the next read only once the room's side
  // took the last.
  void ReadPeer() {
    stream_.async_read_some(
        asio::buffer(from_peer_),
        Guard([self = shared_from_this()](error_code error, std::size_t size) {
          self->OnPeerRead(error, size);
        }));
  }

  void OnPeerRead(const error_code& error, std::size_t size) {
    // Once the room is gone, what the peer sends goes nowhere.
    if (ended_ || room_done_) return;
    if (IsEndOfStream(error)) {
      // The room sees the end of the stream; it may still send.
      error_code ignored;
      room_side_.shutdown(Pair::shutdown_send, ignored);
      peer_done_ = true;
      return;
    }
    if (error) return End();
    asio::async_write(
        room_side_, asio::buffer(from_peer_.data(), size),
        Guard([self = shared_from_this()](error_code failed, std::size_t) {
          // The room's close is under way: its goodbye ends the session.
          if (self->ended_ || self->room_done_) return;
          if (failed) return self->End();
          self->ReadPeer();
        }));
  }

  // The room's bytes, to the peer: whatever the pair holds, up to a
  // batch, in one write, and the next read once it is written.
  void WaitForRoom() {
    room_side_.async_wait(Pair::wait_read,
                          Guard([self = shared_from_this()](error_code error) {
                            self->OnRoomReadable(error);
                          }));
  }

  void OnRoomReadable(const error_code& error) {
    if (ended_) return;
    // One buffer per thread: what a read takes is copied out at once, so
    // an idle session holds none.
    thread_local std::array<char, kBatchBytes> batch;
    error_code read_error = error;
    std::size_t size = 0;
    if (!read_error) {
      size = room_side_.read_some(asio::buffer(batch), read_error);
    }
    if (read_error == asio::error::would_block) return WaitForRoom();
    if (read_error) return SayGoodbye();
    to_peer_.assign(batch.data(), size);
    asio::async_write(
        stream_, asio::buffer(to_peer_),
        Guard([self = shared_from_this()](error_code failed, std::size_t) {
          if (self->ended_) return;
          std::string().swap(self->to_peer_);
          if (failed) return self->End();
          self->WaitForRoom();
        }));
  }

  // The room closed: close_notify, answered or not within its deadline,
  // then the connection ends.
  void SayGoodbye() {
    room_done_ = true;
    error_code ignored;
    // A read of the peer's still waiting would meet the shutdown's own.
    if (!peer_done_) stream_.next_layer().cancel(ignored);
    deadline_.expires_after(kGoodbyeDeadline);
    deadline_.async_wait(Guard([self = shared_from_this()](error_code error) {
      if (!error) self->End();
    }));
    stream_.async_shutdown(
        Guard([self = shared_from_this()](const error_code&) { self->End(); }));
  }

  TlsTerminator& owner_;
  const std::uint64_t id_;
  const asio::ip::address peer_;
  Strand strand_;
  // Outlives the stream, which uses its context.
  std::shared_ptr<tls::ServerTls> tls_;
  ssl::stream<Tcp> stream_;
  Pair room_side_;
  asio::steady_timer deadline_;
  // What the sorter read before the handshake began.
  std::string first_;
  std::array<char, 8 * 1024> from_peer_{};
  std::string to_peer_;
  bool handshaken_ = false;
  bool peer_done_ = false;
  bool room_done_ = false;
  bool ended_ = false;
};

TlsTerminator::TlsTerminator(boost::asio::io_context& network, int threads,
                             std::chrono::milliseconds handshake_deadline,
                             Handshaken handshaken, Fault fault)
    : network_(network),
      work_(asio::make_work_guard(sessions_io_)),
      handshake_deadline_(handshake_deadline),
      handshaken_(std::move(handshaken)),
      fault_(std::move(fault)) {
  for (int each = 0; each < std::max(threads, 1); ++each) {
    threads_.emplace_back([this] {
      base::platform::NameThisThread("oxli-tls");
      sessions_io_.run();
    });
  }
}

TlsTerminator::~TlsTerminator() {
  work_.reset();
  sessions_io_.stop();
  for (std::thread& thread : threads_) thread.join();
}

void TlsTerminator::Start(base::TcpSocket socket, Ticket ticket,
                          std::uint64_t log_position, ConnectionEnds ends,
                          std::string_view first,
                          std::shared_ptr<tls::ServerTls> tls) {
  OXLI_EXPECT_THREAD(network_.get_executor());
  // The connection moves to the sessions' threads, whose reactor then
  // waits on it.
  error_code error;
  const auto protocol = ends.local.protocol();
  const int descriptor = socket.release(error);
  if (error) return;
  Session::Strand strand = asio::make_strand(sessions_io_);
  Session::Tcp moved(strand);
  moved.assign(protocol, descriptor, error);
  if (error) {
    ::close(descriptor);
    return;
  }
  const std::uint64_t id = ++next_id_;
  auto session =
      std::make_shared<Session>(*this, id, strand, std::move(moved),
                                ends.remote.address(), std::move(tls), first);
  log_positions_.insert(log_position);
  handshaking_.emplace(
      id, Handshaking{std::move(ticket), log_position, ends, session});
  asio::post(strand, [session, deadline = handshake_deadline_] {
    session->Start(deadline);
  });
}

std::optional<std::uint64_t> TlsTerminator::OldestLogPosition() const {
  OXLI_EXPECT_THREAD(network_.get_executor());
  if (log_positions_.empty()) return std::nullopt;
  return *log_positions_.begin();
}

void TlsTerminator::CloseAll() {
  OXLI_EXPECT_THREAD(network_.get_executor());
  for (auto& [id, handshaking] : handshaking_) {
    if (auto session = handshaking.session.lock()) {
      asio::post(session->strand(), [session] { session->End(); });
    }
  }
  handshaking_.clear();
  log_positions_.clear();
}

void TlsTerminator::OnHandshakeDone(std::uint64_t id, int inner_descriptor) {
  OXLI_EXPECT_THREAD(network_.get_executor());
  const auto found = handshaking_.find(id);
  if (found == handshaking_.end()) {
    // Closed meanwhile: the session sees its room side close, and ends.
    if (inner_descriptor >= 0) ::close(inner_descriptor);
    return;
  }
  Handshaking done = std::move(found->second);
  handshaking_.erase(found);
  log_positions_.erase(log_positions_.find(done.log_position));
  if (inner_descriptor < 0) return;
  base::TcpSocket inner(network_);
  error_code error;
  inner.assign(done.ends.local.protocol(), inner_descriptor, error);
  if (error) {
    ::close(inner_descriptor);
    return;
  }
  handshaken_(Decrypted{std::move(inner), std::move(done.ticket),
                        done.log_position, done.ends});
}

}  // namespace oxli::host
