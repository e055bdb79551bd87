#include "bench/loadgen/worker.h"

#include <charconv>
#include <limits>
#include <optional>

#include "bench/loadgen/frame_reader.h"
#include "bench/loadgen/terminator_scan.h"
#include "bench/loadgen/tls_session.h"

namespace oxli::loadgen {
namespace {

using boost::asio::ip::tcp;

// Reads per readiness, so one busy client cannot starve the others.
constexpr int kReadsPerWake = 8;

std::string UpgradeRequest(const tcp::endpoint& server) {
  return "GET /ws HTTP/1.1\r\nHost: " + server.address().to_string() + ":" +
         std::to_string(server.port()) +
         "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
         "Sec-WebSocket-Version: 13\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
}

// One binary message from a client, masked as a client's must be.
std::string MaskedFrame(std::string_view payload) {
  static constexpr unsigned char kMask[4] = {0x12, 0x34, 0x56, 0x78};
  std::string frame(1, static_cast<char>(0x82));
  if (payload.size() < 126) {
    frame.push_back(static_cast<char>(0x80 | payload.size()));
  } else {
    frame.push_back(static_cast<char>(0x80 | 126));
    frame.push_back(static_cast<char>(payload.size() >> 8));
    frame.push_back(static_cast<char>(payload.size() & 0xff));
  }
  frame.append(reinterpret_cast<const char*>(kMask), sizeof kMask);
  // The mask travels ahead of the payload, so the receiver undoes this with the same XOR; byte 4
  // uses kMask[0] again.
  for (std::size_t i = 0; i < payload.size(); ++i) {
    frame.push_back(static_cast<char>(payload[i] ^ kMask[i % 4]));
  }
  return frame;
}

}  // namespace

struct Worker::Client {
  Client(boost::asio::io_context& io, int i, std::string n, bool b, bool t)
      : socket(io), index(i), nick(std::move(n)), browser(b), tls(t) {}

  tcp::socket socket;
  const int index;
  const std::string nick;
  // Joins as the page does: the room's bytes in WebSocket messages.
  const bool browser;
  // Speaks TLS; what it sends before the handshake is done waits.
  const bool tls;
  std::unique_ptr<TlsSession> session;
  std::string tls_waiting;
  // A browser waits for the end of its handshake's answer; its bytes so
  // far are kept in partial.
  bool handshaking = false;
  FrameReader frames;
  // The start of a message whose end has not arrived yet.
  std::string partial;
  // New bytes collect in pending while async_write reads from writing, which must not change until
  // that write completes.
  std::string pending;
  std::string writing;
  bool write_in_flight = false;
  bool joined = false;
  bool done = false;
  // Counted over every step, since the lines of a step can reach a worker
  // before the step's start does (another worker sent them).
  std::uint64_t chats = 0;
  // A running total like chats: each step adds its lines, and the client is through once chats
  // reaches it.
  std::uint64_t expected = 0;
};

Worker::Worker(const Options& options, std::vector<int> client_indices)
    : options_(options),
      dialect_(options.protocol),
      work_(boost::asio::make_work_guard(io_)),
      server_(boost::asio::ip::make_address("127.0.0.1"), options.port),
      send_timer_(io_) {
  for (int index : client_indices) {
    std::string nick = std::to_string(index);
    nick.insert(nick.begin(), 'c');
    nick.append(options.nick_tag);
    const bool browser = index >= options.clients - options.browsers;
    const bool tls =
        !browser && index >= options.clients - options.browsers - options.tls;
    clients_.push_back(
        std::make_unique<Client>(io_, index, std::move(nick), browser, tls));
  }
  thread_ = std::thread([this] { io_.run(); });
}

Worker::~Worker() {
  work_.reset();
  // Handlers still queued are dropped, so a step under way may end without its done being called.
  // The join must come before the members go, as a running handler uses them.
  io_.stop();
  thread_.join();
}

void Worker::Start(const PhaseRequest& request, Done done) {
  boost::asio::post(io_, [this, request, done = std::move(done)]() mutable {
    done_ = std::move(done);
    result_ = PhaseResult();
    clients_done_ = 0;
    // This error is not cleared, so every later step ends here with it too.
    if (!pending_error_.empty()) {
      result_.error = pending_error_;
      Finish();
      return;
    }
    switch (request.kind) {
      case PhaseRequest::Kind::kJoin:
        StartJoin();
        break;
      case PhaseRequest::Kind::kFanout:
        StartFanout();
        break;
      case PhaseRequest::Kind::kLatency:
        StartLatency(request.start_ns);
        break;
      case PhaseRequest::Kind::kQuit:
        Finish();
        break;
    }
  });
}

void Worker::StartJoin() {
  phase_ = PhaseRequest::Kind::kJoin;
  ConnectNext();
}

void Worker::ConnectNext() {
  // Keeps at most connect_window connects open. Each one that succeeds calls this again, so a
  // window of 50 starts 50 at once and then one more per connection made.
  while (connecting_ < options_.connect_window &&
         next_to_connect_ < clients_.size()) {
    Client& client = *clients_[next_to_connect_++];
    ++connecting_;
    client.socket.async_connect(
        server_, [this, &client](const boost::system::error_code& error) {
          OnConnected(client, error);
        });
  }
}

void Worker::OnConnected(Client& client,
                         const boost::system::error_code& error) {
  --connecting_;
  if (error) {
    Fail(client, "could not connect: " + error.message());
    return;
  }
  boost::system::error_code ignored;
  client.socket.set_option(tcp::no_delay(true), ignored);
  client.socket.non_blocking(true, ignored);
  if (client.tls) {
    client.session =
        std::make_unique<TlsSession>([this, &client](std::string records) {
          SendRaw(client, std::move(records));
        });
    if (!client.session->Start()) {
      Fail(client, client.session->error());
      return;
    }
  }
  if (client.browser) {
    client.handshaking = true;
    Send(client, UpgradeRequest(server_));
  } else if (std::string hello = dialect_.Hello(client.nick); !hello.empty()) {
    Send(client, std::move(hello));
  }
  StartRead(client);
  ConnectNext();
}

void Worker::StartFanout() {
  phase_ = PhaseRequest::Kind::kFanout;
  record_latency_ = false;
  const auto lines = static_cast<std::uint64_t>(options_.lines);
  for (auto& client : clients_) {
    const bool sender = client->index < options_.senders;
    // With 100 lines and 3 senders, a receiver expects 300; a sender expects 200 if the server
    // does not echo its own lines.
    Expect(*client, lines * static_cast<std::uint64_t>(options_.senders) -
                        (sender && !dialect_.EchoesToSender() ? lines : 0));
  }
  // Lines from other workers may have arrived before this step began, so some clients can be
  // through already. Even if that finishes the step, the batches below still go out, since other
  // workers' clients wait for them.
  MarkClientsDone();
  for (auto& client : clients_) {
    if (client->index >= options_.senders) continue;
    std::string batch;
    for (int line = 0; line < options_.lines; ++line) {
      batch += dialect_.ChatLine(client->nick, Payload(client->index, line));
    }
    Send(*client, std::move(batch));
  }
}

void Worker::StartLatency(std::int64_t start_ns) {
  phase_ = PhaseRequest::Kind::kLatency;
  record_latency_ = true;
  latency_start_ns_ = start_ns;
  const int senders = options_.latency_senders;
  const int total = options_.latency_lines;
  senders_.clear();
  next_line_.clear();
  for (auto& client : clients_) {
    const int sender = client->index;
    // Lines sender, sender + senders, ... are this client's to send.
    const int own =
        sender < senders ? (total - sender + senders - 1) / senders : 0;
    Expect(*client, static_cast<std::uint64_t>(total) -
                        (dialect_.EchoesToSender() ? 0 : own));
    if (sender < senders) {
      // senders_ and next_line_ run in parallel: entry i of one belongs to entry i of the other.
      senders_.push_back(client.get());
      next_line_.push_back(sender);
    }
  }
  MarkClientsDone();
  SendDueLines();
}

void Worker::Expect(Client& client, std::uint64_t lines) {
  client.expected += lines;
  client.done = false;
  result_.deliveries += lines;
  if (client.browser) result_.browser_deliveries += lines;
  if (client.tls) result_.tls_deliveries += lines;
}

// OnChat checks for completion only when a line arrives, so a client that already has all its
// lines, or expects none, must be found here.
void Worker::MarkClientsDone() {
  for (auto& client : clients_) {
    if (!client->done && client->chats >= client->expected) {
      client->done = true;
      ClientDone(*client);
    }
  }
}

void Worker::SendDueLines() {
  // After a failure has ended the step, a timer may still fire; this stops it from sending more.
  if (phase_ != PhaseRequest::Kind::kLatency) return;
  const double interval_ns = 1e9 / options_.rate;
  auto due = [this, interval_ns](int line) {
    return latency_start_ns_ + static_cast<std::int64_t>(line * interval_ns);
  };
  const std::int64_t now = NowNs();
  std::int64_t next_due = std::numeric_limits<std::int64_t>::max();
  for (std::size_t i = 0; i < senders_.size(); ++i) {
    Client& sender = *senders_[i];
    int& line = next_line_[i];
    // A late wakeup sends all the lines that have fallen due, so the schedule does not drift.
    while (line < options_.latency_lines && due(line) <= now) {
      Send(sender, dialect_.ChatLine(sender.nick, Payload(sender.index, line)));
      line += options_.latency_senders;
    }
    if (line < options_.latency_lines) next_due = std::min(next_due, due(line));
  }
  // Still at the maximum, so no sender has a line left and the timer is not set again.
  if (next_due == std::numeric_limits<std::int64_t>::max()) return;
  send_timer_.expires_at(Clock::time_point(std::chrono::nanoseconds(next_due)));
  send_timer_.async_wait([this](const boost::system::error_code& error) {
    if (!error) SendDueLines();
  });
}

// The send time comes first, where OnChat parses it. Padding brings the text up to options_.bytes,
// but a longer text is not cut.
std::string Worker::Payload(int sender, int line) const {
  std::string text = std::to_string(NowNs());
  for (const int number : {sender, line}) {
    text.push_back(' ');
    text.append(std::to_string(number));
  }
  text.push_back(' ');
  text.resize(std::max<std::size_t>(text.size(), options_.bytes), 'x');
  return text;
}

void Worker::StartRead(Client& client) {
  // Waiting for readiness ties up no buffer per client, so all of them can share read_buffer_.
  client.socket.async_wait(
      tcp::socket::wait_read,
      [this, &client](const boost::system::error_code& error) {
        OnReadable(client, error);
      });
}

void Worker::OnReadable(Client& client,
                        const boost::system::error_code& error) {
  if (error) {
    Fail(client, "read failed: " + error.message());
    return;
  }
  for (int read = 0; read < kReadsPerWake; ++read) {
    boost::system::error_code read_error;
    const std::size_t size =
        client.socket.read_some(boost::asio::buffer(read_buffer_), read_error);
    if (read_error == boost::asio::error::would_block) break;
    if (read_error) {
      Fail(client, "closed by the server (" + read_error.message() +
                       ") after " + std::to_string(client.chats) +
                       " chat lines");
      return;
    }
    read_time_ns_ = NowNs();
    if (client.tls) {
      if (!OnTlsBytes(client, read_buffer_.data(), size)) return;
    } else if (!client.browser) {
      OnBytes(client, read_buffer_.data(), size);
    } else if (!OnBrowserBytes(client, read_buffer_.data(), size)) {
      return;
    }
    if (size < read_buffer_.size()) break;
  }
  received_progress_.store(received_, std::memory_order_relaxed);
  StartRead(client);
}

bool Worker::OnTlsBytes(Client& client, const char* bytes, std::size_t size) {
  if (!client.session->Feed(bytes, size,
                            [this, &client](const char* plain, std::size_t n) {
                              OnBytes(client, plain, n);
                            })) {
    Fail(client, client.session->error());
    return false;
  }
  if (client.session->established() && !client.tls_waiting.empty()) {
    const std::string waiting = std::move(client.tls_waiting);
    client.tls_waiting.clear();
    if (!client.session->Write(waiting)) {
      Fail(client, client.session->error());
      return false;
    }
  }
  return true;
}

// Returns false once the client has failed, which tells OnReadable not to wait for more from it.
bool Worker::OnBrowserBytes(Client& client, const char* bytes,
                            std::size_t size) {
  if (client.handshaking) {
    client.partial.append(bytes, size);
    const std::size_t end = client.partial.find("\r\n\r\n");
    if (end == std::string::npos) return true;
    if (!client.partial.starts_with("HTTP/1.1 101 ")) {
      Fail(client, "no WebSocket: " +
                       client.partial.substr(0, client.partial.find('\r')));
      return false;
    }
    client.handshaking = false;
    // The host may send frames at once: other clients' joins.
    const std::string frames = client.partial.substr(end + 4);
    // From here on partial holds split chat messages, so the answer must be gone before the frames
    // are parsed. The nested call takes the frame branch, as handshaking is now false.
    client.partial.clear();
    Send(client, MaskedFrame(dialect_.Hello(client.nick)));
    return OnBrowserBytes(client, frames.data(), frames.size());
  }
  if (!client.frames.Feed(bytes, size,
                          [this, &client](const char* payload, std::size_t n) {
                            OnBytes(client, payload, n);
                          })) {
    Fail(client, "the server sent a masked frame");
    return false;
  }
  return true;
}

void Worker::OnBytes(Client& client, const char* next, std::size_t size) {
  const char* const end = next + size;
  TerminatorScan scan(next, end, dialect_.Terminator());
  while (const char* const found = scan.Next()) {
    if (client.partial.empty()) {
      OnMessage(client, std::string_view(next, found));
    } else {
      client.partial.append(next, found);
      const std::string message = std::move(client.partial);
      client.partial.clear();
      OnMessage(client, message);
    }
    next = found + 1;
  }
  if (next < end) client.partial.append(next, end);
}

void Worker::OnMessage(Client& client, std::string_view message) {
  const Incoming incoming = dialect_.Classify(message);
  switch (incoming.kind) {
    case Incoming::Kind::kChat:
      OnChat(client, incoming.text);
      break;
    case Incoming::Kind::kRegistered:
      Send(client, dialect_.AfterRegistered());
      break;
      break;
    case Incoming::Kind::kJoined:
      // Counts a client once, even if the server reports the join again.
      if (!client.joined) {
        client.joined = true;
        if (phase_ == PhaseRequest::Kind::kJoin) ClientDone(client);
      }
      break;
    case Incoming::Kind::kPing:
      Send(client, dialect_.Pong(incoming.text));
      break;
    case Incoming::Kind::kError:
      Fail(client, "refused by the server: " + std::string(incoming.text));
      break;
    case Incoming::Kind::kOther:
      break;
  }
}

void Worker::OnChat(Client& client, std::string_view text) {
  ++client.chats;
  ++received_;
  // A line that arrives between steps still counts towards the next one, but leaves no latency
  // sample.
  if (phase_ != PhaseRequest::Kind::kFanout &&
      phase_ != PhaseRequest::Kind::kLatency) {
    return;
  }
  if (record_latency_) {
    std::int64_t sent_ns = 0;
    std::from_chars(text.data(), text.data() + text.size(), sent_ns);
    result_.latencies_ns.push_back(read_time_ns_ - sent_ns);
  }
  if (!client.done && client.chats >= client.expected) {
    client.done = true;
    ClientDone(client);
  }
}

void Worker::ClientDone(const Client& client) {
  const std::int64_t now = std::max(read_time_ns_, NowNs());
  std::int64_t& kind_finish = client.browser ? result_.browser_finish_ns
                              : client.tls   ? result_.tls_finish_ns
                                             : result_.raw_finish_ns;
  kind_finish = std::max(kind_finish, now);
  if (clients_done_.fetch_add(1) + 1 == static_cast<int>(clients_.size())) {
    result_.finish_ns = now;
    Finish();
  }
}

void Worker::Send(Client& client, std::string bytes) {
  if (!client.tls) {
    SendRaw(client, std::move(bytes));
  } else if (!client.session->established() || !client.tls_waiting.empty()) {
    // In order behind what waits for the handshake (see OnTlsBytes).
    client.tls_waiting += bytes;
  } else if (!client.session->Write(bytes)) {
    Fail(client, client.session->error());
  }
}

void Worker::SendRaw(Client& client, std::string bytes) {
  client.pending += bytes;
  if (!client.write_in_flight) StartWrite(client);
}

void Worker::StartWrite(Client& client) {
  if (client.pending.empty()) return;
  // The swap also gives pending the emptied buffer of the last write, so its capacity is reused.
  client.writing.swap(client.pending);
  client.pending.clear();
  client.write_in_flight = true;
  boost::asio::async_write(
      client.socket, boost::asio::buffer(client.writing),
      [this, &client](const boost::system::error_code& error, std::size_t) {
        client.write_in_flight = false;
        client.writing.clear();
        if (error) {
          Fail(client, "write failed: " + error.message());
          return;
        }
        StartWrite(client);
      });
}

// The first failure in a step ends it. A further one finds done_ empty and is kept for the next
// step.
void Worker::Fail(const Client& client, const std::string& what) {
  const std::string error = "client " + client.nick + ": " + what;
  if (done_) {
    result_.error = error;
    Finish();
  } else if (pending_error_.empty()) {
    pending_error_ = error;
  }
}

void Worker::Finish() {
  if (!done_) return;
  phase_ = PhaseRequest::Kind::kQuit;
  // Moved out and emptied before the call, so that a step reports only once; later calls return at
  // the top.
  Done done = std::move(done_);
  done_ = nullptr;
  done(std::move(result_));
  result_ = PhaseResult();
}

}  // namespace oxli::loadgen
