#ifndef OXLI_HOST_NET_TLS_TERMINATOR_H_
#define OXLI_HOST_NET_TLS_TERMINATOR_H_

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

#include "base/tcp_socket.h"
#include "host/net/address_limits.h"
#include "host/net/peer_addresses.h"
#include "host/tls/server_tls.h"

namespace oxli::host {

// TLS on the room's port. The output writes raw descriptors from its writer
// threads, so a TLS session is not served in place: each runs its handshake
// and then pumps its decrypted stream to and from the outer end of a local
// socket pair, on threads of its own so that encryption does not load the
// network thread. The inner end is handed back as a new connection, to be
// told apart as any other. While it handshakes, a connection keeps its
// ticket (it counts against its address) and its place in the room's log;
// a handshake that fails, stalls past its deadline or throws ends that
// connection alone, unseen by the room.
//
// Start, OldestLogPosition and CloseAll run on the network thread, and so
// do handshaken and fault; a session's own work runs on its strand.
class TlsTerminator {
 public:
  using Ticket = AddressLimits::Ticket;
  // A session past its handshake: its decrypted stream as the inner end of
  // a pair, with what its TCP connection brought.
  struct Decrypted {
    base::TcpSocket inner;
    Ticket ticket;
    std::uint64_t log_position;
    ConnectionEnds ends;
  };
  using Handshaken = std::function<void(Decrypted)>;
  // A session's handler failed inside the host; the session is ended.
  using Fault = std::function<void(const boost::asio::ip::address& peer)>;

  // threads: how many run the sessions (at least one).
  TlsTerminator(boost::asio::io_context& network, int threads,
                std::chrono::milliseconds handshake_deadline,
                Handshaken handshaken, Fault fault);
  // Ends every session at once.
  ~TlsTerminator();

  TlsTerminator(const TlsTerminator&) = delete;
  TlsTerminator& operator=(const TlsTerminator&) = delete;

  // A connection whose first bytes began a ClientHello; its handshake uses
  // tls, which it keeps for as long as it lasts.
  void Start(base::TcpSocket socket, Ticket ticket, std::uint64_t log_position,
             ConnectionEnds ends, std::string_view first,
             std::shared_ptr<tls::ServerTls> tls);

  // The log position of the oldest connection still handshaking, nullopt
  // when none is: the log must be kept from there.
  std::optional<std::uint64_t> OldestLogPosition() const;

  // Ends every handshake at once; sessions past theirs end with their
  // inner connection.
  void CloseAll();

  std::size_t handshaking() const { return handshaking_.size(); }

 private:
  class Session;
  struct Handshaking {
    Ticket ticket;
    std::uint64_t log_position;
    ConnectionEnds ends;
    std::weak_ptr<Session> session;
  };

  // On the network thread: the session's handshake ended, with the inner
  // end of its pair, or -1 when it failed.
  void OnHandshakeDone(std::uint64_t id, int inner_descriptor);

  // One loop per thread, each session on one of them: its handlers, its
  // allocations and its frees then stay on one thread, no thread is woken
  // for another's work, and a thread's buffers serve its sessions in turn.
  struct SessionLoop {
    boost::asio::io_context io{1};
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type>
        work = boost::asio::make_work_guard(io);
  };

  boost::asio::io_context& network_;
  std::vector<std::unique_ptr<SessionLoop>> loops_;
  const std::chrono::milliseconds handshake_deadline_;
  Handshaken handshaken_;
  Fault fault_;
  std::map<std::uint64_t, Handshaking> handshaking_;
  // The handshaking connections' log positions: they began their handshakes
  // in the order their first bytes came, not in the order of accepting.
  std::multiset<std::uint64_t> log_positions_;
  std::uint64_t next_id_ = 0;
  std::vector<std::thread> threads_;
};

}  // namespace oxli::host

#endif  // OXLI_HOST_NET_TLS_TERMINATOR_H_
