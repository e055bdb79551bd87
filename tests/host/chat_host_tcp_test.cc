// The whole host on real TCP connections over loopback.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <boost/asio.hpp>
#include <filesystem>
#include <memory>
#include <string>

#include "host/chat_host.h"
#include "tests/host/room_fixture.h"
#include "tests/host/waiting_room_view.h"
#include "tests/support/loopback_client.h"
#include "tests/support/loopback_expectations.h"
#include "tests/support/wire_notation.h"

namespace oxli::testing {
namespace {

using ::testing::ElementsAre;

std::uint16_t StartOnUnusedPort(host::ChatHost& host) {
  // StartListening returns an error that tests false on success, so it is negated to tell the port
  // search that the port was taken into use.
  return ListenOnUnusedPort([&host](std::uint16_t port) {
    return !host.StartListening(port, "host");
  });
}

long Occurrences(const std::vector<host::RoomEvent>& events,
                 const host::RoomEvent& event) {
  return std::count(events.begin(), events.end(), event);
}

class ChatHostTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(port_ = StartOnUnusedPort(host_), 0); }

  // alice joins, then bob; what the joins sent them is read.
  void JoinAliceAndBob() {
    alice_ = std::make_unique<LoopbackClient>(port_);
    JoinAndExpect(*alice_, "alice", Wire("ENT|alice#LST|host\r\nalice#"));
    bob_ = std::make_unique<LoopbackClient>(port_);
    JoinAndExpect(*bob_, "bob", Wire("ENT|bob#LST|host\r\nalice\r\nbob#"));
    // Left unread, this notice would arrive ahead of whatever a test next expects from alice.
    EXPECT_TRUE(Receives(*alice_, Wire("ENT|bob#")));
  }

  // The order matters: members are destroyed in reverse, so the clients go first, then the host,
  // and last the view that the host was given.
  WaitingRoomView view_;
  host::ChatHost host_{view_, host::RoomLimits::None()};
  std::uint16_t port_ = 0;
  std::unique_ptr<LoopbackClient> alice_;
  std::unique_ptr<LoopbackClient> bob_;
};

// The host's end of each client connection, found among this process's
// descriptors by its local port and a peer.
std::vector<int> AcceptedSockets(std::uint16_t port) {
  std::vector<int> found;
  // The test's own client sockets are listed here too, but their local port is a different one.
  // The listening socket has the right port but no peer, so getpeername fails and it is skipped,
  // as are descriptors that are not sockets.
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    sockaddr_storage local{};
    sockaddr_storage peer{};
    socklen_t size = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0) {
      continue;
    }
    // getsockname has overwritten size with the length of the address it stored, so it must be set
    // back to the full buffer.
    size = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0) {
      continue;
    }
    // The family decides which structure the bytes are read as. Ports are stored in network byte
    // order and are converted before comparing.
    const std::uint16_t local_port =
        local.ss_family == AF_INET6
            ? ntohs(reinterpret_cast<sockaddr_in6*>(&local)->sin6_port)
            : ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port);
    if (local_port == port) found.push_back(fd);
  }
  return found;
}

// Gives -1 on failure, which matches none of the values expected below.
int IntOption(int fd, int level, int name) {
  int value = -1;
  socklen_t size = sizeof value;
  if (::getsockopt(fd, level, name, &value, &size) != 0) return -1;
  return value;
}

TEST_F(ChatHostTest, ClientSocketsLookForPeersThatVanished) {
  JoinAliceAndBob();
  const std::vector<int> accepted = AcceptedSockets(port_);
  ASSERT_EQ(accepted.size(), 2u);
  for (const int fd : accepted) {
    EXPECT_EQ(IntOption(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
    // The numbers belong together: 60 seconds idle, then 4 probes 15 seconds apart, make 120
    // seconds. TCP_USER_TIMEOUT gives the same 120 seconds, in milliseconds, to data that was sent
    // but not acknowledged.
    EXPECT_EQ(IntOption(fd, IPPROTO_TCP, TCP_KEEPIDLE), 60);
    EXPECT_EQ(IntOption(fd, IPPROTO_TCP, TCP_KEEPINTVL), 15);
    EXPECT_EQ(IntOption(fd, IPPROTO_TCP, TCP_KEEPCNT), 4);
    EXPECT_EQ(IntOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT), 120 * 1000);
  }
}

TEST_F(ChatHostTest, ClientsJoinChatAndLeave) {
  JoinAliceAndBob();
  LoopbackClient& alice = *alice_;
  LoopbackClient& bob = *bob_;

  alice.Send(Wire("MSG|alice|hello#"));
  for (LoopbackClient* client : {&alice, &bob}) {
    EXPECT_TRUE(Receives(*client, Wire("MSG|alice|hello#")));
  }

  // The host's own line loses its framing bytes; one that is then blank is
  // not sent at all, so the next thing to arrive is the line after it.
  EXPECT_TRUE(host_.SendHostLine(Wire("  hi |there#  ")));
  EXPECT_FALSE(host_.SendHostLine(Wire(" |# ")));
  EXPECT_FALSE(host_.SendHostLine(""));
  EXPECT_TRUE(host_.SendHostLine("next"));
  // Only the framing bytes go; the spaces around the text stay. The two messages are expected back
  // to back, so anything sent for the blank lines would show between them.
  const std::string host_lines = Wire("MSG|host|  hi there  #MSG|host|next#");
  for (LoopbackClient* client : {&alice, &bob}) {
    EXPECT_TRUE(Receives(*client, host_lines));
  }

  bob.Close();
  EXPECT_TRUE(Receives(alice, Wire("LEA|bob#")));
  // Alice can read the leave before the view has heard of it. The exact list below is compared
  // only once its last event is in.
  ASSERT_TRUE(view_.WaitFor(RoomEvent::UserListRemove("bob")));
  EXPECT_THAT(
      view_.events(),
      ElementsAre(RoomEvent::Connected("127.0.0.1"), RoomEvent::Joined("alice"),
                  RoomEvent::UserListAdd("alice"),
                  RoomEvent::Connected("127.0.0.1"), RoomEvent::Joined("bob"),
                  RoomEvent::UserListAdd("bob"),
                  RoomEvent::Message("alice", "hello"),
                  RoomEvent::Message("host", "  hi there  ", true),
                  RoomEvent::Message("host", "next", true),
                  RoomEvent::Left("bob"), RoomEvent::UserListRemove("bob")));
}

TEST_F(ChatHostTest, PeersShowByTheirOwnAddressFamily) {
  LoopbackClient v4(port_);
  JoinAndExpect(v4, "four", Wire("ENT|four#LST|host\r\nfour#"));
  EXPECT_TRUE(view_.WaitFor(RoomEvent::Connected("127.0.0.1")));
  // Skipping comes after the IPv4 half, so that half is checked on every machine.
  if (!HasIPv6Loopback()) GTEST_SKIP() << "this machine has no ::1";
  LoopbackClient v6(boost::asio::ip::address_v6::loopback(), port_);
  JoinAndExpect(v6, "six", Wire("ENT|six#LST|host\r\nfour\r\nsix#"));
  EXPECT_TRUE(view_.WaitFor(RoomEvent::Connected("::1")));
  EXPECT_TRUE(Receives(v4, Wire("ENT|six#")));
}

TEST_F(ChatHostTest, QueuedOutputArrivesCompleteAndInOrder) {
  JoinAliceAndBob();
  LoopbackClient& alice = *alice_;
  LoopbackClient& bob = *bob_;

  std::string host_lines;
  for (int i = 0; i < 3000; ++i) {
    const std::string text = "line " + std::to_string(i);
    host_.SendHostLine(text);
    host_lines += Wire("MSG|host|") + text + Wire("#");
  }
  // Neither client has read anything while the 3000 lines were sent, so the host has to hold what
  // the sockets do not take.
  EXPECT_TRUE(Receives(alice, host_lines));
  EXPECT_TRUE(Receives(bob, host_lines));

  std::string burst;
  for (int i = 0; i < 3000; ++i) {
    burst += Wire("MSG|bob|") + std::to_string(i) + Wire("#");
  }
  // Now the load comes from a client in a single send. Bob is both sender and receiver, so the
  // host reads from him and writes to him at the same time.
  bob.Send(burst);
  EXPECT_TRUE(Receives(alice, burst));
  EXPECT_TRUE(Receives(bob, burst));
}

// Other clients' traffic never comes between a newcomer's enter and its list.
TEST_F(ChatHostTest, NewcomerGetsItsListRightAfterItsEnterWhileOthersTalk) {
  LoopbackClient alice(port_);
  JoinAndExpect(alice, "alice", Wire("ENT|alice#LST|host\r\nalice#"));
  std::string burst;
  for (int i = 0; i < 5000; ++i) {
    burst += Wire("MSG|alice|") + std::to_string(i) + Wire("#");
  }
  LoopbackClient bob(port_);
  // Alice's burst goes out before bob's join, so the join is likely to be handled while her lines
  // are still being relayed.
  alice.Send(burst);
  bob.Send(Wire("CON|bob#"));
  const std::string before = bob.ReadUntil(Wire("ENT|bob#"));
  // Whatever came before the enter is not examined. From here on the stream must continue with the
  // list and nothing else. A failure prints only the length, as the text could be very long.
  ASSERT_TRUE(before.ends_with(Wire("ENT|bob#"))) << before.size();
  EXPECT_TRUE(Receives(bob, Wire("LST|host\r\nalice\r\nbob#")));
}

TEST_F(ChatHostTest, EndlessMessageDropsOnlyItsSender) {
  JoinAliceAndBob();
  LoopbackClient& alice = *alice_;
  LoopbackClient& bob = *bob_;

  // The message has no end mark, so the host can only go on collecting it until it gives up on the
  // sender.
  bob.Send(Wire("MSG|bob|") + std::string(70000, 'x'));
  EXPECT_TRUE(Receives(alice, Wire("LEA|bob#")));
  EXPECT_TRUE(bob.ReadToEnd().has_value());

  alice.Send(Wire("MSG|alice|still here#"));
  EXPECT_TRUE(Receives(alice, Wire("MSG|alice|still here#")));
  EXPECT_EQ(Occurrences(view_.events(), RoomEvent::Left("bob")), 1);
}

TEST_F(ChatHostTest, ClientThatStopsReadingIsDroppedAndTheOthersGoOn) {
  LoopbackClient alice(port_);
  JoinAndExpect(alice, "alice", Wire("ENT|alice#LST|host\r\nalice#"));
  // The small receive buffer fills quickly, so the host's output for this client backs up after
  // far fewer lines.
  LoopbackClient slow(boost::asio::ip::address_v4::loopback(), port_,
                      /*receive_buffer=*/4096);
  JoinAndExpect(slow, "slow", Wire("ENT|slow#LST|host\r\nalice\r\nslow#"));
  EXPECT_TRUE(Receives(alice, Wire("ENT|slow#")));

  ASSERT_TRUE(HostLinesUntilLeave(
      [this](const std::string& text) { host_.SendHostLine(text); }, alice,
      Wire("LEA|slow#")));

  host_.SendHostLine("after");
  EXPECT_EQ(alice.ReadUntil(Wire("#")), Wire("MSG|host|after#"));
  EXPECT_EQ(Occurrences(view_.events(), RoomEvent::Left("slow")), 1);
  // The client can still read what had reached it before the drop, but "after" was sent once it
  // had left and must not be there.
  const std::optional<std::string> rest = slow.ReadToEnd();
  ASSERT_TRUE(rest.has_value());
  EXPECT_EQ(rest->find(Wire("after")), std::string::npos);
}

TEST(ChatHostListenTest, PortInUseIsReportedAndAnotherPortStillWorks) {
  boost::asio::io_context io;
  // Port 0 lets the system pick a free port. The acceptor stays open for the whole test, so that
  // port remains taken.
  const boost::asio::ip::tcp::acceptor holder(
      io, boost::asio::ip::tcp::endpoint(boost::asio::ip::tcp::v4(), 0),
      /*reuse_addr=*/false);
  const std::uint16_t taken = holder.local_endpoint().port();

  WaitingRoomView view;
  host::ChatHost host(view, host::RoomLimits::None());
  EXPECT_EQ(host.StartListening(taken, "host"), std::errc::address_in_use);
  // The same host object is used again, so a failed start must not spoil a later one.
  const std::uint16_t port = StartOnUnusedPort(host);
  ASSERT_NE(port, 0);
  LoopbackClient client(port);
  JoinAndExpect(client, "alice", Wire("ENT|alice#LST|host\r\nalice#"));
}

// A restart drops every client without a word, whether the same host starts
// again or a new one takes the port at once.
TEST(ChatHostRestartTest, SamePortListensAgainAtOnce) {
  for (bool same_host : {true, false}) {
    SCOPED_TRACE(same_host ? "same host" : "new host");
    WaitingRoomView first_view;
    auto first =
        std::make_unique<host::ChatHost>(first_view, host::RoomLimits::None());
    const std::uint16_t port = StartOnUnusedPort(*first);
    ASSERT_NE(port, 0);
    LoopbackClient alice(port);
    JoinAndExpect(alice, "alice", Wire("ENT|alice#LST|host\r\nalice#"));
    LoopbackClient lurker(port);
    // Its first bytes, unfinished, make it a room client that never joins.
    lurker.Send(Wire("MSG|"));
    // Waits for both connections, so the lurker too is known to the host before the restart and
    // the restart has two clients to drop.
    ASSERT_TRUE(first_view.WaitFor(RoomEvent::Connected("127.0.0.1"), 2));

    // Declared ahead of the second host so that it outlives it.
    WaitingRoomView second_view;
    std::unique_ptr<host::ChatHost> second;
    if (same_host) {
      EXPECT_FALSE(first->StartListening(port, "host"));
    } else {
      first->Shutdown();
      second = std::make_unique<host::ChatHost>(second_view,
                                                host::RoomLimits::None());
      EXPECT_FALSE(second->StartListening(port, "host"));
    }
    for (LoopbackClient* client : {&alice, &lurker}) {
      // An empty string means that not even a leave was sent. The end must also be an ordinary
      // close, not a reset.
      EXPECT_EQ(client->ReadToEnd(), std::string());
      EXPECT_EQ(client->end(), boost::asio::error::eof);
    }
    LoopbackClient bob(port);
    JoinAndExpect(bob, "bob", Wire("ENT|bob#LST|host\r\nbob#"));
  }
}

// netcat's way: everything is sent at once and the sending side shut down
// at the end. The leave comes at once, yet what was queued for the client
// before it (its welcome and its own relayed line) still reaches it, every
// time.
TEST_F(ChatHostTest, ClientThatHalfClosesStillGetsWhatWasQueuedForIt) {
  LoopbackClient watcher(port_);
  JoinAndExpect(watcher, "watcher", Wire("ENT|watcher#LST|host\r\nwatcher#"));
  // The leave races with the queued output, so a single pass could succeed by luck.
  for (int round = 0; round < 20; ++round) {
    const std::string name = "nc" + std::to_string(round);
    LoopbackClient client(port_);
    client.Send(Wire("CON|" + name + "#MSG|" + name + "|hello#"));
    client.FinishSending();
    const std::optional<std::string> received = client.ReadToEnd();
    ASSERT_TRUE(received.has_value()) << name;
    // Exact equality: for round 0 this is the enter and list for nc0, then its own line, with
    // nothing missing and nothing after.
    EXPECT_EQ(*received, Wire("ENT|" + name + "#LST|host\r\nwatcher\r\n" +
                              name + "#MSG|" + name + "|hello#"));
    // Reading up to the leave also keeps the rounds apart: the next client joins once this one is
    // gone, so its list names only the host, the watcher and itself.
    EXPECT_TRUE(Receives(watcher, Wire("ENT|" + name + "#MSG|" + name +
                                       "|hello#LEA|" + name + "#")));
  }
}

}  // namespace
}  // namespace oxli::testing
