/*
 * Runs many chat clients over loopback on one io_context thread and checks what each reads against
 * the relay log. The public methods post their work to that thread and wait for it, so sessions
 * and the shared tally need no lock. A session goes round in a cycle: Begin connects, OnConnected
 * sends the join and starts the reads and timers, End or a read error closes the socket, and
 * Reconnect leads back to Begin under a new nickname. StopChurn breaks the cycle but leaves open
 * connections reading, so they can catch up with the log.
 */
#include "tests/soak/soak_clients.h"

#include <array>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <random>
#include <string_view>
#include <utility>

#include "protocol/wire_format.h"
#include "tests/support/wire_notation.h"

namespace oxli::soak {
namespace {

using oxli::testing::Wire;

using boost::asio::ip::tcp;
using std::chrono::milliseconds;

constexpr std::size_t kMaxFailures = 20;

// End casts a draw from 0 to 3 to this type, so a new ending needs a wider draw there.
enum class Ending { kPlainClose, kReset, kHalfClose, kMidMessage };

}  // namespace

// State common to the sessions, touched on the clients' thread once it runs. The log is held by
// reference and must outlive the clients; it is also written by the room, under its own lock.
struct SoakClients::Shared {
  Shared(std::uint16_t p, const RelayLog& l) : port(p), log(l) {}

  const std::uint16_t port;
  const RelayLog& log;
  bool churn_stopped = false;
  Tally tally;

  void Fail(std::string what) {
    // Failures past the cap are dropped without being counted.
    if (tally.failures.size() < kMaxFailures) {
      tally.failures.push_back(std::move(what));
    }
  }
};

// One client, one connection at a time. Every handler runs on the clients'
// thread; completions of an earlier connection are told apart by its number.
class SoakClients::Session
    : public std::enable_shared_from_this<SoakClients::Session> {
 public:
  Session(boost::asio::io_context& io, Shared& shared, int id, bool stays,
          std::uint64_t seed)
      : shared_(shared),
        id_(id),
        stays_(stays),
        random_(seed),
        socket_(io),
        chat_timer_(io),
        life_timer_(io) {}

  void Begin() {
    // Raising the number first turns handlers left from the last connection into no-ops. It starts
    // at -1, so client 7 is "c7.0", then "c7.1".
    ++incarnation_;
    nickname_ = "c" + std::to_string(id_) + "." + std::to_string(incarnation_);
    shared_.tally.legitimate.insert(FingerprintOf(Wire("ENT|" + nickname_)));
    shared_.tally.legitimate.insert(FingerprintOf(Wire("LEA|" + nickname_)));
    ++shared_.tally.incarnations;
    cursor_.reset();
    anonymous_leaves_ = 0;
    splitter_.Clear();
    // Pieces may be left here from a connection that closed before they were written; they must
    // not go out under the new nickname.
    outgoing_.clear();
    writing_ = false;
    when_written_ = nullptr;
    sent_.clear();
    expect_user_list_ = false;
    to_be_kicked_ = false;
    phase_ = Phase::kConnecting;
    // Drop closed the socket, so async_connect opens a new one and options such as linger do not
    // carry over.
    socket_.async_connect(
        {boost::asio::ip::address_v4::loopback(), shared_.port},
        [self = shared_from_this(),
         n = incarnation_](const boost::system::error_code& e) {
          if (n == self->incarnation_) self->OnConnected(e);
        });
  }

  void StopChurn() {
    // Reads and queued writes go on. Cancelling the life timer also stops a pending return, so a
    // client that is away stays away.
    chat_timer_.cancel();
    life_timer_.cancel();
  }

  // Empty when this client is gone, or joined with nothing left to send and
  // everything relayed read; else what it still waits for.
  std::string Unsettled() const {
    switch (phase_) {
      case Phase::kJoined:
        if (to_be_kicked_) return nickname_ + " still waiting for its kick";
        if (!outgoing_.empty() || writing_) return nickname_ + " still sending";
        // The cursor is the index of the next message, so with 40 in the log a client is done at
        // 40. One that has placed no message yet has no cursor and is not settled.
        if (!cursor_ || *cursor_ != shared_.log.size()) {
          return nickname_ + " has read " +
                 (cursor_ ? std::to_string(*cursor_) : "nothing") + " of " +
                 std::to_string(shared_.log.size()) + " messages";
        }
        return {};
      case Phase::kGone:
        return {};
      case Phase::kConnecting:
        return nickname_ + " still connecting";
      case Phase::kJoining:
        return nickname_ + " still waiting for its user list";
      case Phase::kEnding:
        return nickname_ + " still leaving";
      case Phase::kHalfClosed:
        return nickname_ + " half-closed, waiting for the host to close";
    }
    return {};
  }

  bool joined() const { return phase_ == Phase::kJoined; }
  bool stays() const { return stays_; }
  void ExpectKick() { to_be_kicked_ = true; }
  const std::string& nickname() const { return nickname_; }

  // Ends the run: a client still joined behaved to the end.
  void CloseForGood() {
    // Must come before Drop, which sets kGone. That phase also keeps a second call, from the
    // destructor after CloseAll, from handing in the lines twice.
    if (phase_ == Phase::kJoined) KeepLines();
    Drop();
  }

 private:
  enum class Phase {
    kConnecting,
    kJoining,
    kJoined,
    kEnding,  // sends nothing more of its own, on its way out
    kHalfClosed,
    kGone
  };

  std::size_t Uniform(std::size_t low, std::size_t high) {
    return std::uniform_int_distribution<std::size_t>(low, high)(random_);
  }
  milliseconds Between(int low_ms, int high_ms) {
    return milliseconds(Uniform(static_cast<std::size_t>(low_ms),
                                static_cast<std::size_t>(high_ms)));
  }
  bool OneIn(std::size_t n) { return Uniform(1, n) == 1; }

  // Wraps a timer handler so that it runs only for the current connection.
  template <typename F>
  auto Guarded(F f) {
    // Holding self keeps the session alive while the timer waits, which makes the bare this inside
    // f valid. A cancel cannot call back a handler already queued with success, hence the checks
    // on the number and the flag.
    return [self = shared_from_this(), n = incarnation_,
            f = std::move(f)](const boost::system::error_code& error) {
      if (!error && n == self->incarnation_ && !self->shared_.churn_stopped) {
        f();
      }
    };
  }

  void OnConnected(const boost::system::error_code& error) {
    if (error) {
      // No Reconnect follows, so this client takes no further part in the run.
      shared_.Fail(nickname_ + " could not connect: " + error.message());
      phase_ = Phase::kGone;
      return;
    }
    // Without Nagle's algorithm the second part of a cut message is not held back until the first
    // is acknowledged.
    socket_.set_option(tcp::no_delay(true));
    phase_ = Phase::kJoining;
    SendInPieces(Wire("CON|" + nickname_ + "#"));
    Read();
    // Chat may start before the user list arrives. The join is already queued ahead of it, so the
    // host still reads the join first.
    ScheduleChat();
    if (!stays_) {
      life_timer_.expires_after(Between(500, 6000));
      life_timer_.async_wait(Guarded([this] { End(); }));
    }
  }

  void ScheduleChat() {
    chat_timer_.expires_after(Between(100, 1500));
    chat_timer_.async_wait(Guarded([this] {
      if (phase_ != Phase::kJoining && phase_ != Phase::kJoined) return;
      std::string bytes;
      // Three lines in one run of bytes let the host find several messages in one read.
      const int lines = OneIn(5) ? 3 : 1;
      for (int i = 0; i < lines; ++i) bytes += NextLine();
      SendInPieces(std::move(bytes));
      ScheduleChat();
    }));
  }

  // A line of this nickname with a number, and bytes of every value but the
  // two the wire format reserves.
  std::string NextLine() {
    // The number keeps lines of one nickname distinct even without random bytes. The drawn length
    // counts this prefix too: a draw of 5 adds nothing to "c7.0#4:", which already has 7.
    std::string text = nickname_ + "#" + std::to_string(sent_.size()) + ":";
    const std::size_t length = Uniform(0, 200);
    std::uniform_int_distribution<int> byte(0, 255);
    while (text.size() < length) {
      const char c = static_cast<char>(byte(random_));
      if (c != protocol::kFieldSeparator && c != protocol::kMessageEnd) {
        text.push_back(c);
      }
    }
    // The text holds the notation's characters too: it goes in as it is.
    const std::string piece = Wire("MSG|" + nickname_ + "|") + text;
    // Hashed without the end byte, as the log does, so both sides give equal fingerprints.
    sent_.push_back(FingerprintOf(piece));
    shared_.tally.legitimate.insert(sent_.back());
    ++shared_.tally.lines_sent;
    return piece + Wire("#");
  }

  // Now and then cut at a random byte, so the host sees messages arrive in
  // parts.
  void SendInPieces(std::string bytes) {
    if (bytes.size() > 1 && OneIn(4)) {
      // Both parts hold at least one byte: 10 bytes are cut after 1 to 9.
      const std::size_t cut = Uniform(1, bytes.size() - 1);
      Write(bytes.substr(0, cut));
      Write(bytes.substr(cut));
    } else {
      Write(std::move(bytes));
    }
  }

  void Write(std::string bytes) {
    // Asio allows one async_write at a time on a socket, so later pieces queue here. A deque's
    // push_back leaves the front element in place, and the running write points into it.
    outgoing_.push_back(std::move(bytes));
    if (!writing_) WriteNext();
  }

  void WriteNext() {
    if (outgoing_.empty()) {
      writing_ = false;
      // Emptied before the call, so the callback runs once.
      if (when_written_) std::exchange(when_written_, nullptr)();
      return;
    }
    writing_ = true;
    boost::asio::async_write(
        socket_, boost::asio::buffer(outgoing_.front()),
        [self = shared_from_this(), n = incarnation_](
            const boost::system::error_code& error, std::size_t) {
          // After an error writing_ stays true: further pieces only queue and when_written_ does
          // not run. The pending read then reports how the connection ended.
          if (n != self->incarnation_ || error) return;
          self->outgoing_.pop_front();
          self->WriteNext();
        });
  }

  void Read() {
    socket_.async_read_some(
        boost::asio::buffer(buffer_),
        [self = shared_from_this(), n = incarnation_](
            const boost::system::error_code& error, std::size_t size) {
          if (n == self->incarnation_) self->OnRead(error, size);
        });
  }

  void OnRead(const boost::system::error_code& error, std::size_t size) {
    // Drop closes the socket under a pending read, which then completes with an error while the
    // number is still the same. That is this client's own doing, not a drop by the host.
    if (phase_ == Phase::kGone) return;
    splitter_.Feed({buffer_.data(), size},
                   [this](const std::string& piece) { Check(piece); });
    if (!error) {
      Read();
      return;
    }
    // The mark is tested first, so any end of a marked client counts as its kick. A half-closed
    // client must see a clean end of stream; a reset there is a failure.
    if (to_be_kicked_) {
      ++shared_.tally.kicks;
    } else if (phase_ == Phase::kHalfClosed &&
               error == boost::asio::error::eof) {
      ++shared_.tally.half_closes;
      KeepLines();
    } else {
      shared_.Fail(nickname_ + " was dropped by the host: " + error.message());
    }
    Drop();
    Reconnect();
  }

  // The message must be the next one the host relayed; the user list comes
  // only right after this client's own join.
  void Check(const std::string& piece) {
    // The user list is not in the relay log, so it neither moves the cursor nor counts as a
    // delivery.
    if (piece.starts_with(Wire("LST|"))) {
      if (!expect_user_list_) shared_.Fail(nickname_ + " got a stray LST");
      expect_user_list_ = false;
      if (phase_ == Phase::kJoining) phase_ = Phase::kJoined;
      return;
    }
    if (expect_user_list_) {
      shared_.Fail(nickname_ + " got a message between its ENT and its LST");
      expect_user_list_ = false;
    }
    ++shared_.tally.deliveries;
    const Fingerprint fingerprint = FingerprintOf(piece);
    if (!cursor_) {
      Place(piece, fingerprint);
    } else if (shared_.log.At(*cursor_) == fingerprint) {
      ++*cursor_;
    } else {
      shared_.Fail(nickname_ + " got a message out of relay order at " +
                   std::to_string(*cursor_) + ": " + piece.substr(0, 40));
      // Go on from where the message really is, so one fault is one report.
      const std::optional<std::size_t> at = shared_.log.Find(fingerprint);
      // If 12 was due and the message stands at 15, reading goes on at 16. A message not in the
      // log moves the cursor to the log's end.
      cursor_ = at ? *at + 1 : shared_.log.size();
    }
    if (piece == Wire("ENT|" + nickname_)) expect_user_list_ = true;
  }

  // The first message a connection reads fixes where in the log it stands;
  // leaves of connections that never joined look all alike and wait for it.
  void Place(const std::string& piece, Fingerprint fingerprint) {
    if (piece == Wire("LEA|")) {
      ++anonymous_leaves_;
      return;
    }
    const std::optional<std::size_t> at = shared_.log.Find(fingerprint);
    // The second test keeps the subtraction below from wrapping round zero.
    if (!at || *at < anonymous_leaves_) {
      shared_.Fail(nickname_ + " got a message the host never relayed: " +
                   piece.substr(0, 40));
      cursor_ = shared_.log.size();
      return;
    }
    const Fingerprint anonymous = FingerprintOf(Wire("LEA|"));
    // With two nameless leaves read and the first named message at 9, entries 7 and 8 must be such
    // leaves, and the cursor becomes 10.
    for (std::size_t i = *at - anonymous_leaves_; i < *at; ++i) {
      if (shared_.log.At(i) != anonymous) {
        shared_.Fail(nickname_ + " missed a message before its first");
      }
    }
    cursor_ = *at + 1;
  }

  void End() {
    // The timer is not set again: the host's kick is now what ends this connection.
    if (to_be_kicked_) return;
    // Still joining, so it tries again shortly; an ending always starts from a joined client.
    if (phase_ != Phase::kJoined) {
      life_timer_.expires_after(milliseconds(100));
      life_timer_.async_wait(Guarded([this] { End(); }));
      return;
    }
    // A chat line whose timer already fired may still be on its way to
    // this handler's queue; the phase keeps it from being sent.
    phase_ = Phase::kEnding;
    chat_timer_.cancel();
    switch (static_cast<Ending>(Uniform(0, 3))) {
      case Ending::kPlainClose:
        // Plain and reset closes can cut off lines still queued, so neither calls KeepLines.
        ++shared_.tally.plain_closes;
        break;
      case Ending::kReset: {
        ++shared_.tally.resets;
        boost::system::error_code ignored;
        // Linger with a zero timeout makes close send a reset and discard unsent data, so it must
        // be set before Drop closes the socket.
        socket_.set_option(boost::asio::socket_base::linger(true, 0), ignored);
        break;
      }
      case Ending::kHalfClose:
        // Everything sent so far must still reach the room.
        AfterWritten([this] {
          boost::system::error_code ignored;
          // Only the sending side closes. Reads go on until the host closes its side, and OnRead
          // then keeps the lines.
          socket_.shutdown(tcp::socket::shutdown_send, ignored);
          phase_ = Phase::kHalfClosed;
        });
        return;
      case Ending::kMidMessage:
        // Gone before the message ends: nothing of it may be relayed.
        ++shared_.tally.closes_mid_message;
        // Has no end byte and is not entered in legitimate, so it would stand out if the host
        // relayed it.
        Write(Wire("MSG|" + nickname_ + "|unfinished"));
        AfterWritten([this] {
          Drop();
          Reconnect();
        });
        return;
    }
    Drop();
    Reconnect();
  }

  // Holds one callback, run by WriteNext once the queue is empty; a second call before then would
  // replace it.
  void AfterWritten(std::function<void()> then) {
    if (writing_) {
      when_written_ = std::move(then);
    } else {
      then();
    }
  }

  void KeepLines() { shared_.tally.must_arrive.push_back(std::move(sent_)); }

  void Drop() {
    boost::system::error_code ignored;
    socket_.close(ignored);
    // Cancels the timer that Reconnect sets, so Drop has to come first where both are called.
    chat_timer_.cancel();
    life_timer_.cancel();
    phase_ = Phase::kGone;
  }

  void Reconnect() {
    if (shared_.churn_stopped) return;
    // The life timer serves twice: for the time until End while connected, and for the pause
    // before the next Begin while away.
    life_timer_.expires_after(Between(20, 300));
    life_timer_.async_wait([self = shared_from_this(), n = incarnation_](
                               const boost::system::error_code& e) {
      if (!e && n == self->incarnation_ && !self->shared_.churn_stopped) {
        self->Begin();
      }
    });
  }

  Shared& shared_;
  const int id_;
  const bool stays_;
  std::mt19937_64 random_;
  tcp::socket socket_;
  boost::asio::steady_timer chat_timer_;
  boost::asio::steady_timer life_timer_;

  int incarnation_ = -1;
  std::string nickname_;
  Phase phase_ = Phase::kGone;
  std::array<char, 4096> buffer_{};
  oxli::testing::WireSplitter splitter_;
  std::optional<std::size_t> cursor_;
  std::size_t anonymous_leaves_ = 0;
  bool expect_user_list_ = false;
  bool to_be_kicked_ = false;
  std::deque<std::string> outgoing_;
  bool writing_ = false;
  std::function<void()> when_written_;
  std::vector<Fingerprint> sent_;
};

SoakClients::SoakClients(std::uint16_t port, const RelayLog& log, int count,
                         std::uint64_t seed)
    : work_(boost::asio::make_work_guard(io_)),
      shared_(std::make_unique<Shared>(port, log)) {
  std::seed_seq sequence{seed};
  std::vector<std::uint64_t> seeds(static_cast<std::size_t>(count));
  // Each client draws from its own generator, so its choices do not depend on how the others'
  // handlers interleave. The values depend on count as well as the seed, so a replay needs both.
  sequence.generate(seeds.begin(), seeds.end());
  for (int id = 0; id < count; ++id) {
    // A third stay from start to end: they must see every line relayed.
    sessions_.push_back(std::make_shared<Session>(
        io_, *shared_, id, id % 3 == 0, seeds[static_cast<std::size_t>(id)]));
  }
  // Started last, when the sessions are in place. The work guard keeps run() from returning while
  // nothing is queued.
  thread_ = std::thread([this] { io_.run(); });
}

SoakClients::~SoakClients() {
  OnClientThread([this] {
    for (auto& session : sessions_) session->CloseForGood();
    sessions_.clear();
  });
  // Only now may run() return, once the aborted handlers have finished and let go of their
  // sessions. Released earlier, the loop could stop before the task above ran, and the wait for it
  // would not end.
  work_.reset();
  thread_.join();
}

void SoakClients::Start() {
  // Returns when the connects have been started, not when the clients have joined.
  OnClientThread([this] {
    for (auto& session : sessions_) session->Begin();
  });
}

void SoakClients::StopChurn() {
  OnClientThread([this] {
    // Flag and cancels share one task, so no timer handler runs between them.
    shared_->churn_stopped = true;
    for (auto& session : sessions_) session->StopChurn();
  });
}

std::string SoakClients::Unsettled() {
  return OnClientThread([this] {
    for (const auto& session : sessions_) {
      if (std::string waiting = session->Unsettled(); !waiting.empty()) {
        return waiting;
      }
    }
    return std::string();
  });
}

std::vector<std::string> SoakClients::Present() {
  return OnClientThread([this] {
    std::vector<std::string> present;
    for (const auto& session : sessions_) {
      if (session->joined()) present.push_back(session->nickname());
    }
    return present;
  });
}

std::string SoakClients::PickToKick(std::uint64_t choice) {
  return OnClientThread([this, choice] {
    std::vector<Session*> candidates;
    for (const auto& session : sessions_) {
      if (session->joined() && !session->stays()) {
        candidates.push_back(session.get());
      }
    }
    if (candidates.empty()) return std::string();
    // The remainder keeps the index in range: choice 17 among 5 candidates takes number 2. Picking
    // and marking in one task leaves no gap in which the client could end by itself.
    Session& picked = *candidates[choice % candidates.size()];
    picked.ExpectKick();
    return picked.nickname();
  });
}

void SoakClients::CloseAll() {
  OnClientThread([this] {
    for (auto& session : sessions_) session->CloseForGood();
  });
}

Tally SoakClients::TakeTally() {
  // Moves the collected sets and lists out, so take it once and after CloseAll, which still adds
  // the lines of joined clients.
  return OnClientThread([this] { return std::move(shared_->tally); });
}

}  // namespace oxli::soak
