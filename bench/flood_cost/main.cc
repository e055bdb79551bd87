// One client that sends to an Oxli room flat out what the room does not act
// on, for a while, reading everything it is sent; or an honest client that
// sends at its whole budget. bench/limits_figures measures what each costs
// the host's network thread.
#include <array>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace {

namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr char kSeparator = '\x02';
constexpr char kEnd = '\x04';

const char* const kUsage =
    "Usage: oxli_flood_cost PORT FROM ATTACK SECONDS\n"
    "Connects from the loopback address FROM to 127.0.0.1:PORT, joins, and\n"
    "for SECONDS sends one of:\n"
    "  empty-messages  empty WebSocket messages, flat out\n"
    "  pings           WebSocket pings, flat out\n"
    "  ignored-pieces  message ends with nothing before them, flat out\n"
    "  honest          10 chat lines a second of 1,638 bytes: a client at\n"
    "                  its whole default budget (16 KiB a second)\n";

std::string Join() {
  return std::string("CON") + kSeparator + "attacker" + kEnd;
}

// Raw room client: a read loop that drains, a write loop that sends.
class RawClient {
 public:
  // Bytes sent so far.
  long sent() const { return sent_; }

  // Binding needs an open socket and fixes the source address, so it comes between open and
  // connect. These calls and the join block and throw on failure; only the read loop waits for io
  // to run. Its handlers hold this, so the object must outlive the run.
  RawClient(asio::io_context& io, const tcp::endpoint& from,
            const tcp::endpoint& to)
      : socket_(io), timer_(io) {
    socket_.open(tcp::v4());
    socket_.bind(from);
    socket_.connect(to);
    asio::write(socket_, asio::buffer(Join()));
    Read();
  }

  // Fills the chunk with 65,536 end bytes, each of which ends an empty message. Every write sends
  // this same buffer, so it must not change while one is pending.
  void Flood(Clock::time_point until) {
    chunk_.assign(64 * 1024, kEnd);
    Write(until);
  }

  void Honest(Clock::time_point until) {
    chunk_ = std::string("MSG") + kSeparator + "attacker" + kSeparator;
    // The new size includes the prefix of 3 + 1 + 8 + 1 = 13 bytes, so 1,624 bytes of x follow.
    // The end byte makes 1,638, and ten lines a second make 16,380 bytes, just under 16 KiB
    // (16,384).
    chunk_.resize(1637, 'x');
    chunk_.push_back(kEnd);
    Tick(until, Clock::now());
  }

 private:
  // What arrives is thrown away; reading it keeps a full receive buffer from holding up the host's
  // writes. The loop ends at the first error, which includes the one that Stop causes by closing
  // the socket.
  void Read() {
    socket_.async_read_some(
        asio::buffer(buffer_),
        [this](boost::system::error_code error, std::size_t) {
          if (!error) Read();
        });
  }

  void Write(Clock::time_point until) {
    if (Clock::now() >= until) return Stop();
    asio::async_write(
        socket_, asio::buffer(chunk_),
        [this, until](boost::system::error_code error, std::size_t size) {
          // Counted before the error is looked at, since a failed write may still have sent part
          // of the chunk.
          sent_ += static_cast<long>(size);
          if (!error) Write(until);
        });
  }

  void Tick(Clock::time_point until, Clock::time_point next) {
    if (Clock::now() >= until) return Stop();
    sent_ += static_cast<long>(asio::write(socket_, asio::buffer(chunk_)));
    // Counts from the planned time, not from now, so delays do not add up. If the tick planned for
    // 100 ms runs at 350 ms, those for 200 and 300 follow at once and the next waits until 400.
    next += std::chrono::milliseconds(100);
    timer_.expires_at(next);
    timer_.async_wait([this, until, next](boost::system::error_code error) {
      if (!error) Tick(until, next);
    });
  }

  void Stop() {
    boost::system::error_code ignored;
    socket_.close(ignored);
  }

  tcp::socket socket_;
  asio::steady_timer timer_;
  std::string chunk_;
  std::array<char, 65536> buffer_{};
  long sent_ = 0;
};

// A browser on Beast's WebSocket client: one read loop, one write loop.
class Browser {
 public:
  // Messages or pings sent so far.
  long sent() const { return sent_; }

  Browser(asio::io_context& io, const tcp::endpoint& from,
          const tcp::endpoint& to)
      : ws_(io) {
    ws_.next_layer().open(tcp::v4());
    ws_.next_layer().bind(from);
    ws_.next_layer().connect(to);
    const std::string host = "127.0.0.1:" + std::to_string(to.port());
    // The decorator runs when the handshake builds its request, so it has to be set first. It
    // gives the request an Origin that matches the host.
    ws_.set_option(websocket::stream_base::decorator(
        [host](websocket::request_type& request) {
          request.set(boost::beast::http::field::origin, "http://" + host);
        }));
    ws_.handshake(host, "/ws");
    ws_.binary(true);
    ws_.write(asio::buffer(Join()));
    Read();
  }

  // Each completion starts the next send, so one is pending at a time, as Beast requires. The time
  // is checked only between sends.
  void Flood(Clock::time_point until, bool pings) {
    if (Clock::now() >= until) return Stop();
    // A ping completes with an error code alone, a write also with a size; the default argument
    // lets one handler serve both.
    const auto next = [this, until, pings](boost::system::error_code error,
                                           std::size_t = 0) {
      if (!error) {
        ++sent_;
        Flood(until, pings);
      }
    };
    if (pings) {
      ws_.async_ping({}, next);
    } else {
      ws_.async_write(asio::const_buffer(), next);
    }
  }

 private:
  void Read() {
    ws_.async_read(message_,
                   [this](boost::system::error_code error, std::size_t) {
                     // Beast appends each message to the buffer, which would grow for the whole
                     // run without this.
                     message_.clear();
                     if (!error) Read();
                   });
  }

  // Closes the TCP socket directly, without WebSocket's closing handshake.
  void Stop() {
    boost::system::error_code ignored;
    ws_.next_layer().close(ignored);
  }

  websocket::stream<tcp::socket> ws_;
  boost::beast::flat_buffer message_;
  long sent_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const auto port = static_cast<asio::ip::port_type>(std::atoi(argv[1]));
  // Port 0 lets the system choose the source port.
  const tcp::endpoint from(asio::ip::make_address_v4(argv[2]), 0);
  const tcp::endpoint to(asio::ip::address_v4::loopback(), port);
  const std::string_view attack = argv[3];
  // The clock starts before the client connects, so connecting and joining use up part of SECONDS.
  const Clock::time_point until =
      Clock::now() + std::chrono::seconds(std::atoi(argv[4]));
  // Declared before the clients so that it is destroyed after them; their sockets and timers need
  // it until then.
  asio::io_context io;
  std::unique_ptr<RawClient> raw;
  std::unique_ptr<Browser> browser;
  if (attack == "empty-messages" || attack == "pings") {
    browser = std::make_unique<Browser>(io, from, to);
    browser->Flood(until, attack == "pings");
  } else if (attack == "ignored-pieces" || attack == "honest") {
    raw = std::make_unique<RawClient>(io, from, to);
    if (attack == "honest") {
      raw->Honest(until);
    } else {
      raw->Flood(until);
    }
  } else {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // Past the time, a write held back by the host still ends the run.
  asio::steady_timer end(io);
  // This pending wait also keeps io.run going until a second after the deadline when the loops
  // have already stopped.
  end.expires_at(until + std::chrono::seconds(1));
  end.async_wait([&io](boost::system::error_code) { io.stop(); });
  io.run();
  if (browser) std::printf("%s: %ld sent\n", argv[3], browser->sent());
  if (raw) std::printf("%s: %ld bytes sent\n", argv[3], raw->sent());
  return 0;
}
