#ifndef OXLI_TESTS_FAULTS_ROOM_CLIENT_H_
#define OXLI_TESTS_FAULTS_ROOM_CLIENT_H_

#include <boost/asio.hpp>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/faults/headless_host.h"
#include "tests/support/wire_notation.h"

namespace oxli::faults {

using oxli::testing::Wire;

// The names in the body of a user list ("LST"), in the order listed.
std::vector<std::string> UserListNames(const std::string& list);

// The thread that runs every client of one test.
class ClientNetwork {
 public:
  ClientNetwork();
  ~ClientNetwork();

  boost::asio::io_context& io() { return io_; }

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type>
      work_;
  std::thread thread_;
};

// One client of the room on loopback. It reads everything the host sends
// (unless told not to) and keeps the pieces, each with the time it arrived;
// sends are queued and leave in order.
class RoomClient {
 public:
  struct Options {
    // The loopback address to connect from (127.0.0.2 and so on stand for
    // other machines; ::1 connects over IPv6); empty lets the system choose.
    std::string from = {};
    bool read = true;
    // SO_RCVBUF in bytes, set before connecting; 0 keeps the default.
    int receive_buffer = 0;
    // Bytes per second it reads at most; 0: as fast as they come.
    int read_rate = 0;
  };
  struct Piece {
    std::string bytes;
    Clock::time_point arrived;
  };

  RoomClient(ClientNetwork& network, std::uint16_t port, Options options);
  RoomClient(ClientNetwork& network, std::uint16_t port)
      : RoomClient(network, port, Options()) {}
  ~RoomClient();

  RoomClient(const RoomClient&) = delete;
  RoomClient& operator=(const RoomClient&) = delete;

  void Send(std::string bytes);

  // Sends "CON" and waits for the user list; returns its body.
  std::optional<std::string> Join(std::string_view nickname,
                                  Clock::duration timeout = kPatience);

  // Waits for a piece (a message without its end) for which accept holds,
  // from index `from` of Pieces() on; returns its index.
  std::optional<std::size_t> WaitFor(
      const std::function<bool(std::string_view)>& accept,
      Clock::duration timeout = kPatience, std::size_t from = 0);
  bool WaitForPiece(std::string_view piece,
                    Clock::duration timeout = kPatience) {
    return WaitFor([piece](std::string_view p) { return p == piece; }, timeout)
        .has_value();
  }

  std::vector<Piece> Pieces() const;
  // Every byte read so far, ended pieces or not.
  std::size_t BytesReceived() const;

  // Waits until the host has closed the connection (end of stream or reset).
  bool WaitForClose(Clock::duration timeout = kPatience);

  // Closing as a peer may: plainly, with a reset (SO_LINGER 0), or only the
  // sending half.
  void Close();
  void Reset();
  void HalfClose();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace oxli::faults

#endif  // OXLI_TESTS_FAULTS_ROOM_CLIENT_H_
