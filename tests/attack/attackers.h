#ifndef OXLI_TESTS_ATTACK_ATTACKERS_H_
#define OXLI_TESTS_ATTACK_ATTACKERS_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

// Hostile peers of the room's port, each a loop that runs on its own thread
// until a deadline, on plain sockets from addresses of its own in
// 127.0.0.0/8, so that the host sees many machines.
namespace oxli::attack {

using Clock = std::chrono::steady_clock;

// Most connections one attacker holds open at once.
inline constexpr int kMaxHeldConnections = 2000;

// What one attacker did, for the test's log.
struct Tally {
  std::atomic<long> connections{0};
  // Connections that could not be opened (the host's queue full, say).
  std::atomic<long> refused{0};
  // Connections the host ended before the attacker did.
  std::atomic<long> ended_by_host{0};
};

// When an attacker stops: at the deadline, or sooner when told to.
struct StopAt {
  Clock::time_point deadline;
  const std::atomic<bool>& now;
  bool Reached() const { return now || Clock::now() >= deadline; }
};

// Source addresses 127.<network>.y.z, one after another, z never 0 or 255.
class SourceAddresses {
 public:
  explicit SourceAddresses(std::uint8_t network) : network_(network) {}
  std::uint32_t Next();

 private:
  std::uint8_t network_;
  std::uint32_t next_ = 0;
};

// A plain TCP connection to the host with bounded waits.
class RawConnection {
 public:
  RawConnection(std::uint32_t source, std::uint16_t port);
  ~RawConnection();
  RawConnection(RawConnection&& other) noexcept;
  RawConnection& operator=(RawConnection&& other) noexcept;

  bool connected() const { return descriptor_ >= 0; }
  // False once the host ended the connection or the send gave up.
  bool Send(std::string_view bytes);
  // Without waiting: false once the host ended the connection.
  bool StillOpen();
  // Reads until the bytes read end with pattern; false when the host ends
  // the connection or the deadline passes first.
  bool ReadThrough(std::string_view pattern, Clock::duration patience);
  // Reads until the host ends the connection; false at the deadline.
  bool WaitForEnd(Clock::duration patience);
  // Ends with a reset (SO_LINGER 0) instead of an orderly close.
  void Reset();

 private:
  int descriptor_ = -1;
};

// Each runs until stop is reached.

// Requests that never finish: each of many connections sends the start of
// a request, then one more header byte now and then.
void Slowloris(std::uint16_t port, const StopAt& stop, Tally& tally);

// Request lines and headers past every limit, finished or not.
void HugeHeaders(std::uint16_t port, const StopAt& stop, Tally& tally);

// Random bytes, read as a room client's or as the start of a request.
void Garbage(std::uint16_t port, const StopAt& stop, Tally& tally);

// Connections that close or reset at once, without a byte.
void ConnectCloseStorm(std::uint16_t port, const StopAt& stop, Tally& tally);

// A WebSocket upgrade, then frames no browser sends: unmasked, reserved
// opcodes and bits, lengths past any bound or past the frame, control frames
// too long or in pieces.
void BadFrames(std::uint16_t port, const StopAt& stop, Tally& tally);

// TLS that never becomes a session: real ClientHellos cut short and left
// stalled, garbage after a handshake record's header, and whole
// ClientHellos followed by garbage instead of the rest of the handshake.
void TlsHandshakes(std::uint16_t port, const StopAt& stop, Tally& tally);

}  // namespace oxli::attack

#endif  // OXLI_TESTS_ATTACK_ATTACKERS_H_
