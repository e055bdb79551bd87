#include "client/chat_client.h"

#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <future>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "client/certificate_trust.h"
#include "client/failure_text.h"
#include "client/join_error.h"
#include "client/room_reader.h"
#include "protocol/limits.h"
#include "protocol/reassembler.h"
#include "protocol/wire_format.h"

namespace oxli::client {
namespace {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using boost::system::error_code;
using TlsStream = ssl::stream<asio::ip::tcp::socket&>;

constexpr std::size_t kReadChunk = 64 * 1024;

// The host's words for a close the client comes back from, as the reason of
// its disconnect line.
std::string FarewellReason(const RoomReader::Farewell& farewell) {
  // "Back soon.." becomes "Back soon"; a text of nothing but dots or spaces ends up empty and is
  // replaced by the sentence with the wire code.
  std::string_view text = protocol::TrimSpaces(farewell.text);
  while (!text.empty() && text.back() == '.') text.remove_suffix(1);
  if (!text.empty()) return std::string(text);
  return "the host closed the connection (" + farewell.code_wire + ")";
}

// TLS 1.2 and later only, checked against the system's authorities (and
// the extra ones of the settings).
ssl::context MakeTlsContext(const TlsSettings& settings) {
  ssl::context context(ssl::context::tls_client);
  SSL_CTX_set_min_proto_version(context.native_handle(), TLS1_2_VERSION);
  context.set_options(ssl::context::no_compression);
  error_code ignored;
  context.set_default_verify_paths(ignored);
  if (!settings.extra_authorities_file.empty())
    context.load_verify_file(settings.extra_authorities_file, ignored);
  return context;
}

// An address needs no name sent ahead (SNI) and is checked as an address.
bool IsAddress(const std::string& host) {
  error_code not_one;
  asio::ip::make_address(host, not_one);
  return !not_one;
}

// The words for the end of a connection the host closed, whether it ended
// its TLS properly or not.
std::string EndReason(const error_code& error) {
  if (error == asio::error::eof || error == ssl::error::stream_truncated)
    return "the host closed the connection";
  return PlainReason(error);
}

// Which thread calls what is checked on every call, in every build: a call
// from the wrong thread is a race that may stay silent for long, so it stops
// the program at once.
void ExpectThread(bool right_thread, const char* what, const char* wrong) {
  if (right_thread) return;
  std::fprintf(stderr, "oxli: %s called %s\n", what, wrong);
  std::abort();
}

}  // namespace

struct ChatClient::Network {
  // kIdle waits for a join: at the start, after a failed first join or after being sent away.
  // kConnecting covers both resolving and connecting, kPausing the wait between attempts. Nothing
  // leads out of kLeaving.
  enum class State { kIdle, kConnecting, kConnected, kPausing, kLeaving };
  using Reassembler = protocol::BoundedReassembler<limits::kMaxHostMessage>;

  Network(ClientView& view, ClientTiming timing, const TlsSettings& tls);

  void ExpectOnNetworkThread(const char* what);
  void ExpectOffNetworkThread(const char* what);

  // Network thread from here on.
  void StartJoin(const Destination& where, std::string nickname,
                 JoinOptions options, JoinAnswer answered);
  void StartAttempt();
  void Connect(const asio::ip::tcp::resolver::results_type& found);
  void StartHandshake();
  void Handshaken();
  // The certificate is not trusted: nothing is sent, and the client waits
  // for the next join rather than meet the same certificate again.
  void RefuseCertificate(const std::string& seen, CertificateVerdict verdict);
  void AttemptFailed(const error_code& reason);
  // Answers a first join still waiting, once.
  void AnswerJoin(std::error_code error);
  void Connected();
  void StartRead();
  void Read(unsigned ours, const error_code& error, std::size_t size);
  void Dispatch(std::string_view piece);
  void SayFarewell(const RoomReader::Farewell& farewell);
  void KeepLine(std::string text);
  void Enqueue(std::string message);
  void StartWrite();
  // Runs operation on the connection's stream: its TLS one, or the socket.
  template <typename Operation>
  void OnStream(Operation operation) {
    if (tls) return operation(*tls);
    operation(socket);
  }
  // The connection is gone; says why and pauses before the next attempt.
  void Lost(const std::string& reason);
  void PauseBeforeAttempt();
  void CloseSocket();
  void BeginLeave();
  void EndLeaveWhenWritten();
  void FinishLeave();
  void Tell(ClientEvent event);

  ClientView& view;
  const ClientTiming timing;

  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work;
  asio::ip::tcp::resolver resolver;
  asio::ip::tcp::socket socket;
  ssl::context tls_context;
  asio::steady_timer attempt_timer;
  asio::steady_timer pause_timer;
  asio::steady_timer leave_timer;

  // Network thread only.
  State state = State::kIdle;
  // Completions of an earlier connection or attempt carry an older number.
  unsigned generation = 0;
  Destination where;
  std::string nickname;
  JoinOptions options;
  // The connection's TLS over socket, while there is one. Shared with the
  // operations on it, which may finish after the connection is gone.
  std::shared_ptr<TlsStream> tls;
  // Whether every certificate of the chain verified, and the last one names
  // the host.
  bool certificate_verified = false;
  std::chrono::milliseconds next_pause{0};
  JoinAnswer first_answer;
  Reassembler reassembler;
  RoomReader reader{[this](ClientEvent event) { Tell(std::move(event)); }};
  // Typed while away, sent once back.
  std::deque<std::string> kept_lines;
  std::vector<char> read_buffer;
  std::vector<std::string> pending;
  bool writing = false;

  // Written on the network thread, read on any.
  std::atomic<bool> in_room = false;
  std::thread thread;
};

ChatClient::Network::Network(ClientView& client_view,
                             ClientTiming client_timing,
                             const TlsSettings& tls_settings)
    : view(client_view),
      timing(client_timing),
      work(asio::make_work_guard(io)),
      resolver(io),
      socket(io),
      tls_context(MakeTlsContext(tls_settings)),
      attempt_timer(io),
      pause_timer(io),
      leave_timer(io),
      read_buffer(kReadChunk),
      thread([this] { io.run(); }) {}

void ChatClient::Network::ExpectOnNetworkThread(const char* what) {
  ExpectThread(io.get_executor().running_in_this_thread(), what,
               "off the network thread");
}

void ChatClient::Network::ExpectOffNetworkThread(const char* what) {
  ExpectThread(!io.get_executor().running_in_this_thread(), what,
               "on the network thread");
}

ChatClient::ChatClient(ClientView& view, ClientTiming timing, TlsSettings tls)
    : network_(std::make_unique<Network>(view, timing, tls)) {}

ChatClient::~ChatClient() { Leave(); }

std::error_code ChatClient::Join(const Destination& where, std::string nickname,
                                 JoinOptions options) {
  std::promise<std::error_code> answer;
  std::future<std::error_code> answered = answer.get_future();
  JoinAsync(where, std::move(nickname), std::move(options),
            [&answer](std::error_code error) { answer.set_value(error); });
  return answered.get();
}

void ChatClient::JoinAsync(const Destination& where, std::string nickname,
                           JoinOptions options, JoinAnswer answered) {
  network_->ExpectOffNetworkThread(__func__);
  if (left_) return answered(make_error_code(std::errc::operation_canceled));
  asio::post(
      network_->io,
      [network = network_.get(), where, nickname = std::move(nickname),
       options = std::move(options), answered = std::move(answered)]() mutable {
        network->StartJoin(where, std::move(nickname), std::move(options),
                           std::move(answered));
      });
}

bool ChatClient::SendLine(std::string_view typed) {
  network_->ExpectOffNetworkThread(__func__);
  std::string text = protocol::RemoveFramingBytes(typed);
  if (protocol::TrimSpaces(text).empty() || !network_->in_room) return false;
  asio::post(network_->io, [network = network_.get(), text = std::move(text)] {
    // The connection may have gone between the check of in_room and this job; the line is then
    // dropped although true was returned.
    if (network->state != Network::State::kConnected) return;
    network->Enqueue(
        protocol::BuildMessage(protocol::kMessage, {network->nickname, text}));
  });
  return true;
}

bool ChatClient::SendOrKeepLine(std::string_view typed) {
  network_->ExpectOffNetworkThread(__func__);
  std::string text = protocol::RemoveFramingBytes(typed);
  if (protocol::TrimSpaces(text).empty()) return false;
  asio::post(network_->io, [network = network_.get(), text = std::move(text)] {
    switch (network->state) {
      case Network::State::kConnected:
        return network->Enqueue(protocol::BuildMessage(
            protocol::kMessage, {network->nickname, text}));
      case Network::State::kLeaving:
        return;
      case Network::State::kIdle:
      case Network::State::kConnecting:
      case Network::State::kPausing:
        return network->KeepLine(std::move(text));
    }
  });
  return true;
}

// left_ is set before anything else so that a later call, the destructor's included, does not join
// the thread twice. The join returns once FinishLeave has stopped io.
void ChatClient::Leave() {
  network_->ExpectOffNetworkThread(__func__);
  if (left_) return;
  left_ = true;
  asio::post(network_->io,
             [network = network_.get()] { network->BeginLeave(); });
  network_->thread.join();
}

void ChatClient::Network::StartJoin(const Destination& destination,
                                    std::string name, JoinOptions join_options,
                                    JoinAnswer answered) {
  ExpectOnNetworkThread(__func__);
  if (state != State::kIdle)
    return answered(make_error_code(std::errc::already_connected));
  where = destination;
  nickname = std::move(name);
  options = std::move(join_options);
  first_answer = std::move(answered);
  StartAttempt();
}

void ChatClient::Network::AnswerJoin(std::error_code error) {
  // Emptying first_answer before the call is what makes later calls do nothing, such as the one in
  // Connected after a reconnect.
  if (first_answer) std::exchange(first_answer, nullptr)(error);
}

void ChatClient::Network::StartAttempt() {
  ExpectOnNetworkThread(__func__);
  state = State::kConnecting;
  const unsigned ours = ++generation;
  attempt_timer.expires_after(timing.connect_timeout);
  attempt_timer.async_wait([this, ours](const error_code& error) {
    if (error || ours != generation || state != State::kConnecting) return;
    AttemptFailed(asio::error::timed_out);
  });
  resolver.async_resolve(
      where.host, std::to_string(where.port),
      [this, ours](const error_code& error,
                   const asio::ip::tcp::resolver::results_type& found) {
        if (ours != generation) return;
        if (error) return AttemptFailed(error);
        Connect(found);
      });
}

void ChatClient::Network::Connect(
    const asio::ip::tcp::resolver::results_type& found) {
  // Decided before connecting, from the addresses the name has: a secret
  // in the clear may go only to this machine.
  std::vector<asio::ip::tcp::endpoint> allowed;
  for (const auto& entry : found) {
    if (!options.HasSecret() ||
        MaySendSecret(where.tls, entry.endpoint().address()))
      allowed.push_back(entry.endpoint());
  }
  if (allowed.empty())
    return AttemptFailed(
        error_code(make_error_code(JoinError::kSecretInClear)));
  const unsigned ours = generation;
  asio::async_connect(socket, allowed,
                      [this, ours](const error_code& connect_error,
                                   const asio::ip::tcp::endpoint&) {
                        if (ours != generation) return;
                        if (connect_error) return AttemptFailed(connect_error);
                        if (where.tls) return StartHandshake();
                        Connected();
                      });
}

void ChatClient::Network::StartHandshake() {
  tls = std::make_shared<TlsStream>(socket, tls_context);
  if (!IsAddress(where.host))
    SSL_set_tlsext_host_name(tls->native_handle(), where.host.c_str());
  // The handshake goes on whatever the chain says; the verdict comes after,
  // when the fingerprint is known, so an unverified certificate can be shown
  // and pinned.
  certificate_verified = true;
  error_code ignored;
  tls->set_verify_mode(ssl::verify_peer, ignored);
  tls->set_verify_callback(
      [this, check = ssl::host_name_verification(where.host)](
          bool preverified, ssl::verify_context& context) mutable {
        if (!check(preverified, context)) certificate_verified = false;
        return true;
      },
      ignored);
  const unsigned ours = generation;
  tls->async_handshake(ssl::stream_base::client,
                       [this, ours, stream = tls](const error_code& error) {
                         if (ours != generation) return;
                         if (error) return AttemptFailed(error);
                         Handshaken();
                       });
}

void ChatClient::Network::Handshaken() {
  const std::string seen =
      CertificateFingerprint(SSL_get0_peer_certificate(tls->native_handle()));
  if (seen.empty()) return AttemptFailed(ssl::error::unspecified_system_error);
  const CertificateVerdict verdict =
      JudgeCertificate(certificate_verified, seen, options.pinned_sha256,
                       options.trust_first_seen);
  if (verdict == CertificateVerdict::kUntrusted ||
      verdict == CertificateVerdict::kChanged) {
    return RefuseCertificate(seen, verdict);
  }
  if (!certificate_verified) {
    // Reconnects trust the same one, and no other.
    options.pinned_sha256 = seen;
    ClientEvent trusted{ClientEvent::Kind::kCertificateTrusted,
                        where.Display()};
    trusted.fingerprint = seen;
    Tell(std::move(trusted));
  }
  Connected();
}

void ChatClient::Network::RefuseCertificate(const std::string& seen,
                                            CertificateVerdict verdict) {
  attempt_timer.cancel();
  CloseSocket();
  state = State::kIdle;
  next_pause = timing.first_pause;
  ClientEvent refused{ClientEvent::Kind::kCertificateRefused, where.Display()};
  refused.fingerprint = seen;
  refused.pinned = options.pinned_sha256.value_or(std::string());
  refused.first_join = static_cast<bool>(first_answer);
  Tell(std::move(refused));
  AnswerJoin(verdict == CertificateVerdict::kChanged
                 ? JoinError::kCertificateChanged
                 : JoinError::kCertificateUntrusted);
}

void ChatClient::Network::AttemptFailed(const error_code& reason) {
  attempt_timer.cancel();
  resolver.cancel();
  // CloseSocket raises the generation, so a resolve or connect that was still running when the
  // timer fired finds its number stale.
  CloseSocket();
  // A first join is not retried: its caller gets the error and the client goes back to idle. Later
  // attempts report to the view and pause instead.
  if (first_answer) {
    state = State::kIdle;
    return AnswerJoin(reason);
  }
  Tell({ClientEvent::Kind::kConnectFailed,
        where.Display(),
        {},
        ConnectFailureText(where, reason)});
  PauseBeforeAttempt();
}

void ChatClient::Network::Connected() {
  attempt_timer.cancel();
  error_code ignored;
  socket.set_option(asio::ip::tcp::no_delay(true), ignored);
  state = State::kConnected;
  in_room = true;
  next_pause = timing.first_pause;
  reassembler = Reassembler();
  Tell({ClientEvent::Kind::kConnected, where.Display()});
  AnswerJoin({});
  Enqueue(reader.StartConnection(
      where.Display(), nickname,
      {.password = options.password, .invite = options.invite}));
  for (const std::string& text : std::exchange(kept_lines, {}))
    Enqueue(protocol::BuildMessage(protocol::kMessage, {nickname, text}));
  StartRead();
}

void ChatClient::Network::StartRead() {
  const unsigned ours = generation;
  OnStream([&](auto& stream) {
    stream.async_read_some(
        asio::buffer(read_buffer),
        [this, ours, keep = tls](const error_code& error, std::size_t size) {
          Read(ours, error, size);
        });
  });
}

void ChatClient::Network::Read(unsigned ours, const error_code& error,
                               std::size_t size) {
  if (ours != generation) return;
  if (state == State::kLeaving) {
    // Only the host's close is awaited now; what it still says is
    // not shown.
    if (error) return FinishLeave();
    return StartRead();
  }
  if (error) return Lost(EndReason(error));
  // A piece may end the connection; what follows it is not read.
  const auto status =
      reassembler.Feed(std::string_view(read_buffer.data(), size),
                       [this, ours](std::string_view piece) {
                         if (ours == generation) Dispatch(piece);
                       });
  if (ours != generation) return;
  if (status == Reassembler::Status::kOverflow) {
    return Lost("the host sent a message longer than " +
                std::to_string(limits::kMaxHostMessage) + " bytes");
  }
  StartRead();
}

void ChatClient::Network::Dispatch(std::string_view piece) {
  if (const std::optional<RoomReader::Farewell> farewell = reader.Read(piece))
    SayFarewell(*farewell);
}

void ChatClient::Network::SayFarewell(const RoomReader::Farewell& farewell) {
  if (farewell.rejoin) return Lost(FarewellReason(farewell));
  CloseSocket();
  state = State::kIdle;
  next_pause = timing.first_pause;
  ClientEvent away{ClientEvent::Kind::kSentAway, where.Display()};
  away.text = farewell.text;
  away.code = farewell.code;
  Tell(std::move(away));
}

void ChatClient::Network::KeepLine(std::string text) {
  kept_lines.push_back(std::move(text));
  // With 100 lines kept, the 101st pushes out the first, whose text goes to the view so that it
  // does not vanish silently.
  if (kept_lines.size() <= kMaxKeptLines) return;
  ClientEvent dropped{ClientEvent::Kind::kLineDropped, where.Display()};
  dropped.text = std::move(kept_lines.front());
  kept_lines.pop_front();
  Tell(std::move(dropped));
}

void ChatClient::Network::Enqueue(std::string message) {
  pending.push_back(std::move(message));
  // One write runs at a time, since overlapping async_write calls on a socket could mix their
  // bytes.
  if (!writing) StartWrite();
}

void ChatClient::Network::StartWrite() {
  // One buffer for the batch: over TLS, one record rather than one for each
  // message. It lives until its write completes, even one cut short by a
  // close.
  auto batch = std::make_shared<std::string>();
  for (const std::string& message : pending) batch->append(message);
  pending.clear();
  writing = true;
  const unsigned ours = generation;
  OnStream([&](auto& stream) {
    asio::async_write(
        stream, asio::buffer(*batch),
        [this, ours, batch, keep = tls](const error_code& error, std::size_t) {
          if (ours != generation) return;
          writing = false;
          if (error) {
            if (state == State::kLeaving) return FinishLeave();
            return Lost(PlainReason(error));
          }
          if (!pending.empty()) return StartWrite();
          if (state == State::kLeaving) EndLeaveWhenWritten();
        });
  });
}

// Read and write can both fail on one connection; the first to get here raises the generation
// through CloseSocket, so the other is ignored and one kDisconnected is told.
void ChatClient::Network::Lost(const std::string& reason) {
  CloseSocket();
  reader.ConnectionLost();
  Tell({ClientEvent::Kind::kDisconnected, where.Display(), {}, reason});
  PauseBeforeAttempt();
}

void ChatClient::Network::PauseBeforeAttempt() {
  state = State::kPausing;
  const std::chrono::milliseconds pause = next_pause;
  // With the default timing the pauses run 1, 2, 4, 8, 16 and then 30 seconds, as 32 is cut to
  // longest_pause.
  next_pause = std::min(next_pause * 2, timing.longest_pause);
  Tell({ClientEvent::Kind::kReconnecting, where.Display(), {}, {}, {}, pause});
  const unsigned ours = ++generation;
  pause_timer.expires_after(pause);
  pause_timer.async_wait([this, ours](const error_code& error) {
    if (error || ours != generation) return;
    StartAttempt();
  });
}

void ChatClient::Network::CloseSocket() {
  in_room = false;
  ++generation;
  writing = false;
  pending.clear();
  tls.reset();
  error_code ignored;
  socket.close(ignored);
}

// The generation stays as it is, unlike in CloseSocket, so the running read and write still count
// and can finish the leave. Without a connection there is nothing to send, and the leave ends at
// once.
void ChatClient::Network::BeginLeave() {
  ExpectOnNetworkThread(__func__);
  in_room = false;
  const State was = state;
  state = State::kLeaving;
  if (was != State::kConnected) return FinishLeave();
  leave_timer.expires_after(timing.leave_patience);
  leave_timer.async_wait([this](const error_code& error) {
    if (!error) FinishLeave();
  });
  // A write in progress gets there by itself: its handler sends what is pending and then calls
  // EndLeaveWhenWritten.
  if (!writing) EndLeaveWhenWritten();
}

void ChatClient::Network::EndLeaveWhenWritten() {
  // The host answers the end of our sending by closing; the read then ends
  // the leave, so nothing queued is lost to a reset. Over TLS the end is
  // its close_notify; the read still under way sees the host's answer.
  if (tls) {
    const unsigned ours = generation;
    return tls->async_shutdown([this, ours, keep = tls](const error_code&) {
      if (ours == generation) FinishLeave();
    });
  }
  error_code ignored;
  socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
}

void ChatClient::Network::FinishLeave() {
  in_room = false;
  ++generation;
  // A Join still blocked on its future is released here.
  AnswerJoin(make_error_code(std::errc::operation_canceled));
  resolver.cancel();
  attempt_timer.cancel();
  pause_timer.cancel();
  leave_timer.cancel();
  error_code ignored;
  socket.close(ignored);
  work.reset();
  // Stopping io makes run() return even with cancelled handlers still queued, and the join in
  // Leave can then complete.
  io.stop();
}

// The view runs inline on this thread, so a slow Deliver holds up reading, writing and the timers.
void ChatClient::Network::Tell(ClientEvent event) {
  ExpectOnNetworkThread(__func__);
  view.Deliver(std::move(event));
}

}  // namespace oxli::client
