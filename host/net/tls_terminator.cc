#include "host/net/tls_terminator.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <string>
#include <string_view>

#include "base/connection_guard.h"
#include "base/platform.h"
#include "base/thread_check.h"
#include "host/tls/openssl_handles.h"
#include "host/tls/session_bio.h"

namespace oxli::host {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;

// How long a closing session waits for its close_notify to be answered.
constexpr std::chrono::seconds kGoodbyeDeadline{1};
// What one read from the room's side takes at most, encrypted and sent as
// one batch.
constexpr std::size_t kBatchBytes = 64 * 1024;
// What one read of the peer's decrypts at most: a record.
constexpr std::size_t kPlainBytes = 16 * 1024;
// How many reads one direction of a session makes before the other
// sessions of its thread get their turn.
constexpr int kReadsPerTurn = 4;

}  // namespace

// One TLS connection, from its handshake to its close, served by OpenSSL on
// the socket itself: no buffer of its own is held while no bytes flow, and
// whatever one call encrypts leaves in one send. Everything it does runs on
// its strand, on its loop's one thread; it lives as long as a handler of
// its own holds it.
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
        socket_(std::move(socket)),
        room_side_(strand),
        deadline_(strand) {
    source_.first = first;
  }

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
    error_code failed;
    socket_.non_blocking(true, failed);
    if (failed) return End();
    source_.descriptor = socket_.native_handle();
    ssl_.reset(SSL_new(tls_->context().native_handle()));
    if (!ssl_) return End();
    BIO* const bio = tls::NewSessionBio(source_);
    if (bio == nullptr) return End();
    // One BIO both ways; the SSL owns it.
    SSL_set_bio(ssl_.get(), bio, bio);
    // A close without close_notify (many clients end so) ends the stream
    // as one with it does: it can truncate nothing the room relies on.
    SSL_set_options(ssl_.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
    SSL_set_accept_state(ssl_.get());
    Handshake();
  }

  const Strand& strand() const { return strand_; }

  // Ends the connection at once.
  void End() {
    OXLI_EXPECT_THREAD(strand_);
    if (ended_) return;
    ended_ = true;
    error_code ignored;
    deadline_.cancel();
    socket_.close(ignored);
    room_side_.close(ignored);
    if (!handshaken_) Report(-1);
  }

 private:
  // Ends the session after one of its handlers threw, and tells the room.
  void Fault() {
    tls::StagedRecords().clear();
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

  // SSL's result, with the thread's error queue left empty for the next
  // session's call (each call also begins with it empty: SSL_get_error
  // reads it).
  int ErrorOf(int result) {
    const int error =
        result > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl_.get(), result);
    ERR_clear_error();
    return error;
  }

  void Handshake() {
    ERR_clear_error();
    const int result = SSL_do_handshake(ssl_.get());
    const int error = ErrorOf(result);
    // A failed handshake's alert goes out too.
    Send();
    if (ended_) return;
    if (result == 1) return OnHandshake();
    if (error != SSL_ERROR_WANT_READ) return End();
    socket_.async_wait(Tcp::wait_read,
                       Guard([self = shared_from_this()](error_code failed) {
                         if (self->ended_) return;
                         if (failed) return self->End();
                         self->Handshake();
                       }));
  }

  void OnHandshake() {
    std::array<int, 2> pair{};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0,
                     pair.data()) != 0) {
      return End();
    }
    error_code failed;
    room_side_.assign(asio::local::stream_protocol(), pair[0], failed);
    // Its reads and writes must never block the thread.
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
    ReadRoom();
  }

  // What OpenSSL staged, to the peer: sent at once where the socket takes
  // it, the rest kept in order behind what already waits.
  void Send() {
    std::string& staged = tls::StagedRecords();
    if (staged.empty() || ended_) {
      staged.clear();
      return;
    }
    std::string_view rest = staged;
    error_code failed;
    if (to_peer_.empty()) {
      rest.remove_prefix(socket_.write_some(asio::buffer(rest), failed));
    }
    if (failed && failed != asio::error::would_block) {
      staged.clear();
      return End();
    }
    to_peer_.append(rest);
    staged.clear();
    if (!to_peer_.empty() && !waiting_to_send_) WaitToSend();
  }

  void WaitToSend() {
    waiting_to_send_ = true;
    socket_.async_wait(Tcp::wait_write,
                       Guard([self = shared_from_this()](error_code error) {
                         self->OnWritable(error);
                       }));
  }

  void OnWritable(const error_code& error) {
    waiting_to_send_ = false;
    if (ended_) return;
    if (error) return End();
    error_code failed;
    const std::size_t sent = socket_.write_some(asio::buffer(to_peer_), failed);
    if (failed && failed != asio::error::would_block) return End();
    to_peer_.erase(0, sent);
    if (!to_peer_.empty()) return WaitToSend();
    std::string().swap(to_peer_);
    // The goodbye is out and the peer is done: nothing is left to wait for.
    if (room_done_ && peer_done_) return End();
    if (peer_waits_) {
      peer_waits_ = false;
      ReadPeer();
    }
    if (ended_) return;
    if (room_waits_) {
      room_waits_ = false;
      ReadRoom();
    }
  }

  // The peer's bytes, to the room; paused while the room's side has not
  // taken the last, or while what the peer made the session send has not
  // left (a peer that sends without reading holds no more than that).
  void ReadPeer() {
    thread_local std::array<char, kPlainBytes> plain;
    for (int read = 0; read < kReadsPerTurn; ++read) {
      if (!to_peer_.empty()) {
        peer_waits_ = true;
        return;
      }
      ERR_clear_error();
      const int got = SSL_read(ssl_.get(), plain.data(), plain.size());
      const int error = ErrorOf(got);
      // A read can write: a key update's answer, an alert.
      Send();
      if (ended_) return;
      if (error == SSL_ERROR_WANT_READ) return WaitForPeer();
      if (error == SSL_ERROR_ZERO_RETURN) return OnPeerDone();
      if (error != SSL_ERROR_NONE) return End();
      // Once the room is gone, what the peer sends goes nowhere.
      if (room_done_) continue;
      const auto size = static_cast<std::size_t>(got);
      error_code failed;
      const std::size_t taken =
          room_side_.write_some(asio::buffer(plain.data(), size), failed);
      if (failed && failed != asio::error::would_block) return End();
      if (taken < size)
        return WriteRestToRoom(plain.data() + taken, size - taken);
    }
    asio::post(strand_, Guard([self = shared_from_this()] {
                 if (!self->ended_) self->ReadPeer();
               }));
  }

  void WaitForPeer() {
    socket_.async_wait(Tcp::wait_read,
                       Guard([self = shared_from_this()](error_code error) {
                         if (self->ended_) return;
                         if (error) return self->End();
                         self->ReadPeer();
                       }));
  }

  void WriteRestToRoom(const char* bytes, std::size_t size) {
    to_room_.assign(bytes, size);
    asio::async_write(
        room_side_, asio::buffer(to_room_),
        Guard([self = shared_from_this()](error_code failed, std::size_t) {
          if (self->ended_) return;
          std::string().swap(self->to_room_);
          // The room's close is under way: the peer's answer to its
          // goodbye is still to be read.
          if (failed && !self->room_done_) return self->End();
          self->ReadPeer();
        }));
  }

  // The peer ended its stream: the room sees the end; it may still send.
  // After the room's goodbye, this is its answer.
  void OnPeerDone() {
    peer_done_ = true;
    if (room_done_) return End();
    error_code ignored;
    room_side_.shutdown(Pair::shutdown_send, ignored);
  }

  // The room's bytes, to the peer: whatever the pair holds, up to a batch,
  // encrypted in one call and sent as one; paused while the last has not
  // left.
  void ReadRoom() {
    thread_local std::array<char, kBatchBytes> batch;
    for (int read = 0; read < kReadsPerTurn; ++read) {
      if (!to_peer_.empty()) {
        room_waits_ = true;
        return;
      }
      error_code failed;
      const std::size_t size =
          room_side_.read_some(asio::buffer(batch), failed);
      if (failed == asio::error::would_block) return WaitForRoom();
      if (failed) return SayGoodbye();
      ERR_clear_error();
      const int wrote =
          SSL_write(ssl_.get(), batch.data(), static_cast<int>(size));
      const int error = ErrorOf(wrote);
      Send();
      if (ended_) return;
      // The session's BIO takes every write whole.
      if (error != SSL_ERROR_NONE || static_cast<std::size_t>(wrote) != size) {
        return End();
      }
    }
    asio::post(strand_, Guard([self = shared_from_this()] {
                 if (!self->ended_) self->ReadRoom();
               }));
  }

  void WaitForRoom() {
    room_side_.async_wait(Pair::wait_read,
                          Guard([self = shared_from_this()](error_code error) {
                            if (self->ended_) return;
                            if (error) return self->SayGoodbye();
                            self->ReadRoom();
                          }));
  }

  // The room closed: close_notify, then the connection ends once the peer
  // answers it (or had ended its stream and the goodbye is out), or at its
  // deadline.
  void SayGoodbye() {
    room_done_ = true;
    deadline_.expires_after(kGoodbyeDeadline);
    deadline_.async_wait(Guard([self = shared_from_this()](error_code error) {
      if (!error) self->End();
    }));
    ERR_clear_error();
    ErrorOf(SSL_shutdown(ssl_.get()));
    Send();
    if (ended_) return;
    if (peer_done_ && to_peer_.empty()) End();
  }

  TlsTerminator& owner_;
  const std::uint64_t id_;
  const asio::ip::address peer_;
  Strand strand_;
  // Outlives the SSL, made with its context.
  std::shared_ptr<tls::ServerTls> tls_;
  Tcp socket_;
  Pair room_side_;
  asio::steady_timer deadline_;
  // Outlives the SSL, whose BIO reads it.
  tls::SessionBioSource source_;
  tls::SslHandle ssl_;
  // Records the socket did not take yet.
  std::string to_peer_;
  // The peer's bytes the room's side did not take yet.
  std::string to_room_;
  bool waiting_to_send_ = false;
  // Which direction waits for to_peer_ to leave.
  bool peer_waits_ = false;
  bool room_waits_ = false;
  bool handshaken_ = false;
  bool peer_done_ = false;
  bool room_done_ = false;
  bool ended_ = false;
};

TlsTerminator::TlsTerminator(boost::asio::io_context& network, int threads,
                             std::chrono::milliseconds handshake_deadline,
                             Handshaken handshaken, Fault fault)
    : network_(network),
      handshake_deadline_(handshake_deadline),
      handshaken_(std::move(handshaken)),
      fault_(std::move(fault)) {
  for (int each = 0; each < std::max(threads, 1); ++each) {
    loops_.push_back(std::make_unique<SessionLoop>());
  }
  for (const auto& loop : loops_) {
    threads_.emplace_back([&io = loop->io] {
      base::platform::NameThisThread("oxli-tls");
      io.run();
    });
  }
}

TlsTerminator::~TlsTerminator() {
  for (const auto& loop : loops_) {
    loop->work.reset();
    loop->io.stop();
  }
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
  const std::uint64_t id = ++next_id_;
  Session::Strand strand = asio::make_strand(loops_[id % loops_.size()]->io);
  Session::Tcp moved(strand);
  moved.assign(protocol, descriptor, error);
  if (error) {
    ::close(descriptor);
    return;
  }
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
