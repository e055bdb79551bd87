#ifndef OXLI_HOST_NET_CONNECTION_SORTER_H_
#define OXLI_HOST_NET_CONNECTION_SORTER_H_

#include <array>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <vector>

#include "base/tcp_socket.h"
#include "host/net/address_limits.h"
#include "host/net/deadline_queue.h"
#include "host/net/first_bytes.h"

namespace oxli::host {

// The connections not yet told apart. An accepted connection is undecided
// and not in the room: it has no slot and, should it close now, leaves no
// trace. Its first bytes decide it: an HTTP method and a space make it HTTP,
// a TLS ClientHello's record header or anything else a room client. It stays
// undecided while silent (a browser may keep a spare connection for half a
// minute before it sends a request on it), until its wait is over: then it
// is closed without a trace, or, where the room has no join timeout, it
// becomes a room client. Each keeps the room's broadcast log position of
// when it was accepted, so as a room client it gets every broadcast made
// since. A connection over TLS comes back, once its handshake is done, as
// its decrypted stream, and is told apart the same way. Network thread only.
class ConnectionSorter {
 public:
  using Socket = base::TcpSocket;
  using Ticket = AddressLimits::Ticket;
  struct Hooks {
    // A room client; first is what it sent so far, valid during the call.
    // secure: it came over TLS.
    std::function<void(Socket, Ticket, std::uint64_t log_position,
                       std::string_view first, bool secure)>
        room_client;
    // An HTTP request begins with first.
    std::function<void(Socket, Ticket, std::string_view first, bool secure)>
        http;
    // A TLS ClientHello begins with first. Without it, such a connection is
    // a room client (that never joins). Never raised for a connection that
    // is already over TLS.
    std::function<void(Socket, Ticket, std::uint64_t log_position,
                       std::string_view first)>
        tls;
  };
  struct Wait {
    std::chrono::steady_clock::duration duration;
    // What a connection silent for the whole wait becomes: a room client,
    // or nothing (it is closed).
    bool silent_becomes_room_client;
  };

  // read_buffer: shared with the other readers, only used during a handler.
  ConnectionSorter(boost::asio::io_context& io, Wait wait,
                   std::span<char> read_buffer, Hooks hooks);
  ~ConnectionSorter();

  ConnectionSorter(const ConnectionSorter&) = delete;
  ConnectionSorter& operator=(const ConnectionSorter&) = delete;

  // secure: the decrypted stream of a TLS connection, whose log position
  // is that of its TCP connection's accept.
  void Add(Socket socket, Ticket ticket, std::uint64_t log_position,
           bool secure = false);

  // The log position of the oldest undecided connection, nullopt when none
  // is undecided: the log must be kept from there.
  std::optional<std::uint64_t> OldestLogPosition();

  // Closes every undecided connection at once.
  void CloseAll();

  std::size_t size() const { return count_; }

 private:
  struct Undecided {
    explicit Undecided(boost::asio::io_context& io) : socket(io) {}

    Socket socket;
    Ticket ticket;
    std::uint64_t log_position = 0;
    // Free entries have serial 0.
    std::uint32_t serial = 0;
    std::uint8_t kept_size = 0;
    bool secure = false;
    // What arrived while it could still become a method or a ClientHello.
    std::array<char, kLongestMethodPrefix> kept{};
  };

 public:
  // What one undecided connection costs beyond its socket: its entry and
  // its deadline.
  static constexpr std::size_t kBytesBeyondSocket =
      sizeof(Undecided) - sizeof(Socket) + sizeof(DeadlineQueue::Entry) +
      sizeof(std::uint32_t);

 private:
  void WaitForFirstBytes(std::uint32_t index);
  void OnReadable(std::uint32_t index, std::uint32_t serial,
                  const boost::system::error_code& error);
  void OnDeadline(const DeadlineQueue::Entry& due);
  Undecided* Find(std::uint32_t index, std::uint32_t serial);
  // Takes the connection out of the table.
  Socket Take(Undecided& undecided, std::uint32_t index);
  void Decide(std::uint32_t index, FirstBytes kind, std::string_view bytes);
  void Drop(std::uint32_t index);

  boost::asio::io_context& io_;
  const Wait wait_;
  std::span<char> read_buffer_;
  Hooks hooks_;
  // The table goes once none is in use, so an idle room costs nothing here.
  std::vector<Undecided> undecided_;
  std::vector<std::uint32_t> free_;
  std::size_t count_ = 0;
  std::uint32_t next_serial_ = 0;
  // Every connection waits as long, so the soonest deadline is also the
  // oldest plain connection's.
  DeadlineQueue deadlines_;
  // A secure connection's log position is older than its deadline says:
  // its handshake came first.
  std::multiset<std::uint64_t> secure_log_positions_;
};

}  // namespace oxli::host

#endif  // OXLI_HOST_NET_CONNECTION_SORTER_H_
