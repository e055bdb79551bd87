// The sorter's record of where the room's log must be kept from, with
// connections over TLS, which come back to it later than their accept.
#include "host/net/connection_sorter.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <boost/asio.hpp>
#include <optional>

namespace oxli::testing {
namespace {

using host::ConnectionSorter;

TEST(ConnectionSorter, KeepsTheLogForASecureConnectionAddedAfterNewerOnes) {
  boost::asio::io_context io;
  std::array<char, 64> buffer{};
  int room_clients = 0;
  ConnectionSorter sorter(
      io, {std::chrono::seconds(30), false}, buffer,
      {[&](ConnectionSorter::Socket, ConnectionSorter::Ticket, std::uint64_t,
           std::string_view, bool) { ++room_clients; },
       [](ConnectionSorter::Socket, ConnectionSorter::Ticket, std::string_view,
          bool) {},
       {}});
  // A connection's two ends, the sorter's one as a socket of its own.
  const auto pair = [&io](int& peer) {
    std::array<int, 2> ends{};
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()),
              0);
    peer = ends[1];
    ConnectionSorter::Socket socket(io);
    socket.assign(boost::asio::ip::tcp::v6(), ends[0]);
    return socket;
  };
  // The sorter runs on the thread that runs io.
  const auto on_io = [&io](auto f) {
    bool done = false;
    boost::asio::post(io, [&] {
      f();
      done = true;
    });
    while (!done) io.run_one();
  };
  const auto oldest = [&] {
    std::optional<std::uint64_t> position;
    on_io([&] { position = sorter.OldestLogPosition(); });
    return position;
  };
  int plain_peer = -1;
  int secure_peer = -1;
  on_io([&] { sorter.Add(pair(plain_peer), {}, 7); });
  EXPECT_EQ(oldest(), std::optional<std::uint64_t>(7));
  // Its TCP connection was accepted before the plain one; its handshake
  // made it come later.
  on_io([&] { sorter.Add(pair(secure_peer), {}, 3, /*secure=*/true); });
  EXPECT_EQ(oldest(), std::optional<std::uint64_t>(3));

  ASSERT_EQ(::send(secure_peer, "CON\x02x\x04", 6, 0), 6);
  while (room_clients == 0) io.run_one();
  EXPECT_EQ(oldest(), std::optional<std::uint64_t>(7));
  ::close(plain_peer);
  ::close(secure_peer);
}

}  // namespace
}  // namespace oxli::testing
