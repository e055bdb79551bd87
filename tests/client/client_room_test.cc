// The client in a room of the real host, on loopback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "client/chat_client.h"
#include "host/chat_host.h"
#include "tests/host/waiting_room_view.h"
#include "tests/support/loopback_client.h"
#include "tests/support/loopback_expectations.h"
#include "tests/support/recording_client_view.h"
#include "tests/support/wire_notation.h"

namespace oxli::testing {
namespace {

using client::ClientEvent;
using ::testing::ElementsAre;
using Kind = client::ClientEvent::Kind;

// What a room with the default history says it keeps.
constexpr protocol::Retention kKeeps{200, 0};

// The pauses are short enough for a test to sit through several reconnections. Doubling from 20 ms
// reaches the 80 ms cap at the third pause, so a long loss announces 20, 40, 80, 80 and stays
// there.
constexpr client::ClientTiming kQuickTiming{
    .first_pause = std::chrono::milliseconds(20),
    .longest_pause = std::chrono::milliseconds(80),
};

// A host listening on a port nobody used; it can go and come back on the
// same port under another nickname.
class RunningHost {
 public:
  // A port found unused can be taken by another process before the host listens on it, so up to
  // five are tried. port_ stays 0 until a start succeeds, which ends the loop and also marks
  // failure for those who check it afterwards.
  RunningHost() {
    for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) {
      const std::uint16_t port = UnusedPort();
      Start(port, "host");
      if (started_) port_ = port;
    }
    // An ASSERT macro returns from its function and cannot be used in a constructor, so this only
    // records the failure. The fixture's SetUp then ends the test when it finds port 0.
    if (port_ == 0) ADD_FAILURE() << "found no port to listen on";
  }

  // Destroys the host but keeps port_, so Resume can listen there again. Until then host() must
  // not be called, because it dereferences a null pointer.
  void Stop() { host_.reset(); }
  // Back on its port after a Stop.
  void Resume(const std::string& nickname) {
    Start(port_, nickname);
    ASSERT_TRUE(started_);
  }
  // Leaves port_ alone and reports through started_, since the constructor must be able to try
  // another port while Resume treats the same failure as fatal.
  void Start(std::uint16_t port, const std::string& nickname) {
    // Without the room's limits: the tests send faster than a flood budget
    // lets through, and pacing is the host's own matter, tested there.
    host_ = std::make_unique<host::ChatHost>(view_, host::RoomLimits::None());
    // StartListening returns a value that tests true on failure, hence the negation.
    started_ = !host_->StartListening(port, nickname);
  }
  // Stopping first means the old host is gone before the new one is built on the same view.
  void Restart(const std::string& nickname) {
    Stop();
    Resume(nickname);
  }

  host::ChatHost& host() { return *host_; }
  std::uint16_t port() const { return port_; }
  client::Destination destination() const { return {"127.0.0.1", port_}; }

 private:
  // Declared before host_, so that it is destroyed after the host that was given it.
  WaitingRoomView view_;
  std::unique_ptr<host::ChatHost> host_;
  bool started_ = false;
  std::uint16_t port_ = 0;
};

// A person in the room through the client.
struct Person {
  explicit Person(client::ClientTiming timing = kQuickTiming)
      : client(view, timing) {}
  // Declared before client, which is constructed with it. Members are destroyed in reverse order,
  // so the view is still there while the client shuts down.
  RecordingClientView view;
  client::ChatClient client;
};

// A raw connection in the room that sees what everybody is sent.
std::unique_ptr<LoopbackClient> RawWatcher(std::uint16_t port) {
  // Joins with a plain "CON" and reads up to the list that ends its own join, so a test's next
  // read starts with what happens afterwards. The expected list holds only the host and the
  // watcher, so this must be the first to join, under a host named "host".
  auto watcher = std::make_unique<LoopbackClient>(port);
  watcher->Send(Wire("CON|watcher#"));
  watcher->ReadUntil(Wire("LST|host\r\nwatcher#"));
  return watcher;
}

// GoogleTest builds a new fixture for each test, so each starts with its own host, an empty room
// and the nickname "host". People are locals of the test body and so leave before host_ is
// destroyed.
class ClientRoomTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(host_.port(), 0); }

  // Join returns an error code, false on success. Waiting for the user list as well means the
  // nickname is in the room before the test goes on, so what others send next reaches this person.
  void JoinAs(Person& person, const std::string& nickname) {
    ASSERT_FALSE(person.client.Join(host_.destination(), nickname));
    ASSERT_TRUE(person.view.WaitForKind(Kind::kUserList));
  }

  RunningHost host_;
};

TEST_F(ClientRoomTest, JoinSeesItsOwnEntryAndTheList) {
  Person ada;
  JoinAs(ada, "ada");
  const std::vector<ClientEvent> events = ada.view.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().where, "127.0.0.1:" + std::to_string(host_.port()));
  EXPECT_THAT(AsTheRoomTellsThem(events),
              ElementsAre(Connected(""), RoomKeeps(kKeeps), Joined("ada"),
                          UserList({"host", "ada"})));
}

// The watcher joins before ada, so it sees her entry and can compare the exact bytes relayed for
// each line.
TEST_F(ClientRoomTest, LinesGoBothWaysAndShowOnlyAsTheRoomRelaysThem) {
  const std::unique_ptr<LoopbackClient> watcher = RawWatcher(host_.port());
  Person ada;
  JoinAs(ada, "ada");
  EXPECT_TRUE(Receives(*watcher, Wire("ENT|ada#")));

  // A line with nothing left to send is refused with false, whether it holds only spaces or, as
  // below, only framing bytes.
  EXPECT_FALSE(ada.client.SendLine("   "));
  // Framing bytes typed raw never reach the wire.
  EXPECT_FALSE(ada.client.SendLine("\x02\x04"));
  EXPECT_TRUE(ada.client.SendLine("hello\x02 there\x04"));
  EXPECT_TRUE(Receives(*watcher, Wire("MSG|ada|hello there#")));
  // The sender sees her own line because the room relays it back to her, not because the client
  // echoes it.
  EXPECT_TRUE(ada.view.WaitFor(Message("ada", "hello there")));

  host_.host().SendHostLine("hi ada");
  watcher->Send(Wire("MSG|watcher|hi from raw#"));
  // This line was sent last, so once it shows, the earlier ones can be checked for order and for
  // duplicates.
  ASSERT_TRUE(ada.view.WaitFor(Message("watcher", "hi from raw")));
  EXPECT_THAT(
      AsTheRoomTellsThem(ada.view.EventsFromLast(Kind::kUserList)),
      ElementsAre(UserList({"host", "watcher", "ada"}),
                  Message("ada", "hello there"), Message("host", "hi ada"),
                  Message("watcher", "hi from raw")));
}

TEST_F(ClientRoomTest, TwoClientsSeeEachOthersJoinsLinesAndLeaves) {
  Person ada;
  JoinAs(ada, "ada");
  {
    Person bob;
    JoinAs(bob, "bob");
    // The room's history first: ada's join, again.
    EXPECT_THAT(AsTheRoomTellsThem(bob.view.events()),
                ElementsAre(Connected(""), RoomKeeps(kKeeps), EarlierMessages(),
                            Replayed(Joined("ada")), Joined("bob"),
                            UserList({"host", "ada", "bob"})));
    ASSERT_TRUE(ada.view.WaitFor(Joined("bob")));
    bob.client.SendLine("hi ada");
    ada.client.SendLine("hi bob");
    EXPECT_TRUE(ada.view.WaitFor(Message("bob", "hi ada")));
    EXPECT_TRUE(bob.view.WaitFor(Message("ada", "hi bob")));
    EXPECT_TRUE(ada.view.WaitFor(Message("ada", "hi bob")));
  }
  EXPECT_TRUE(ada.view.WaitFor(Left("bob")));
}

TEST_F(ClientRoomTest, LeavingSendsEveryQueuedLineBeforeTheConnectionEnds) {
  const std::unique_ptr<LoopbackClient> watcher = RawWatcher(host_.port());
  Person ada;
  JoinAs(ada, "ada");
  // Reads past ada's entry, so that the expected bytes can begin with her first line.
  watcher->ReadUntil(Wire("ENT|ada#"));
  std::string expected;
  for (int i = 0; i < 500; ++i) {
    const std::string line = "line " + std::to_string(i);
    ada.client.SendLine(line);
    expected += Wire("MSG|ada|" + line + "#");
  }
  // Called right behind the last SendLine, while lines may still be queued. The comparison below
  // is of one unbroken run of bytes, so a lost, reordered or late line fails it, as does a "LEA"
  // that comes too early.
  ada.client.Leave();
  EXPECT_TRUE(Receives(*watcher, expected + Wire("LEA|ada#")));
}

TEST_F(ClientRoomTest, RejoinsByItselfWhenTheHostComesBack) {
  Person ada;
  JoinAs(ada, "ada");
  host_.Restart("host2");
  // The new nickname tells this list from the one ada received before the restart.
  ASSERT_TRUE(ada.view.WaitFor(UserList({"host2", "ada"})));
  const std::vector<ClientEvent> events = ada.view.events();
  // Finds the first loss. A later list has already been seen, so an event follows it and std::next
  // can be read.
  const auto lost = std::find_if(events.begin(), events.end(), [](auto& e) {
    return e.kind == Kind::kDisconnected;
  });
  ASSERT_NE(lost, events.end());
  EXPECT_EQ(std::next(lost)->kind, Kind::kReconnecting);
  EXPECT_EQ(std::next(lost)->delay, kQuickTiming.first_pause);
  // Back in the room: "CON" went out again and the list starts afresh. The
  // new host numbers anew, so what was said meanwhile is said to be missed.
  EXPECT_THAT(AsTheRoomTellsThem(ada.view.EventsFromLast(Kind::kConnected)),
              ElementsAre(Connected(""), MissedMessages(), Joined("ada"),
                          UserList({"host2", "ada"})));
  ada.client.SendLine("back");
  EXPECT_TRUE(ada.view.WaitFor(Message("ada", "back")));
}

TEST_F(ClientRoomTest, HostGoneRetriesWithADoublingPauseUpToTheLongest) {
  Person ada;
  JoinAs(ada, "ada");
  host_.Stop();
  // Waits for five announcements, two more than it takes to reach the longest pause, to show that
  // the pause stops growing.
  ASSERT_TRUE(ada.view.WaitForKind(Kind::kReconnecting, 5));
  std::vector<std::chrono::milliseconds> pauses;
  std::vector<std::string> failures;
  for (const ClientEvent& event : ada.view.events()) {
    if (event.kind == Kind::kReconnecting) pauses.push_back(event.delay);
    if (event.kind == Kind::kConnectFailed) failures.push_back(event.text);
  }
  // A further retry may be announced between the wait and the copy of the events, so only the
  // first five are compared.
  pauses.resize(5);
  using std::chrono::milliseconds;
  EXPECT_THAT(pauses,
              ElementsAre(milliseconds(20), milliseconds(40), milliseconds(80),
                          milliseconds(80), milliseconds(80)));
  ASSERT_FALSE(failures.empty());
  EXPECT_EQ(failures.front(),
            "Could not connect to 127.0.0.1:" + std::to_string(host_.port()) +
                ": nothing is listening on that port");
}

// The pauses announced since the client last came into the room.
std::vector<std::chrono::milliseconds> PausesSinceLastJoin(
    const RecordingClientView::Events& events) {
  // Searches from the back for the last kConnected. base() of that reverse iterator points to the
  // event just after it. With no such event it gives begin(), and all pauses count.
  const auto joined = std::find_if(
      events.rbegin(), events.rend(),
      [](const ClientEvent& e) { return e.kind == Kind::kConnected; });
  std::vector<std::chrono::milliseconds> pauses;
  for (auto event = joined.base(); event != events.end(); ++event)
    if (event->kind == Kind::kReconnecting) pauses.push_back(event->delay);
  return pauses;
}

// Three losses in a row show that each successful join resets the pause. Without the reset, the
// second loss would start at 80 ms instead of 20.
TEST_F(ClientRoomTest, EveryLossAfterARejoinPausesFromTheFirstPauseAgain) {
  using std::chrono::milliseconds;
  Person ada;
  JoinAs(ada, "ada");
  // Each loss lasts until the pause has reached its longest.
  for (const char* back_as : {"host2", "host3", "host4"}) {
    host_.Stop();
    // Only pauses after the latest join count here, so those of an earlier loss cannot satisfy the
    // wait.
    ASSERT_TRUE(ada.view.WaitUntil([](const RecordingClientView::Events& e) {
      return PausesSinceLastJoin(e).size() >= 4;
    })) << "before "
        << back_as;
    std::vector<milliseconds> pauses = PausesSinceLastJoin(ada.view.events());
    pauses.resize(4);
    EXPECT_THAT(pauses, ElementsAre(milliseconds(20), milliseconds(40),
                                    milliseconds(80), milliseconds(80)))
        << "before " << back_as;
    host_.Resume(back_as);
    ASSERT_TRUE(ada.view.WaitFor(UserList({back_as, "ada"})));
  }
}

TEST_F(ClientRoomTest, AFailedFirstJoinSaysWhyAndTriesNothingMore) {
  Person ada;
  const std::uint16_t nobody = UnusedPort();
  EXPECT_TRUE(ada.client.Join({"127.0.0.1", nobody}, "ada") ==
              std::errc::connection_refused);
  EXPECT_TRUE(ada.view.events().empty());
  // The same client may try again elsewhere.
  JoinAs(ada, "ada");
  EXPECT_THAT(AsTheRoomTellsThem(ada.view.events()),
              ElementsAre(Connected(""), RoomKeeps(kKeeps), Joined("ada"),
                          UserList({"host", "ada"})));
}

// The same host is reached over IPv6, and the address is shown in brackets to set it apart from
// the port.
TEST_F(ClientRoomTest, JoinsOverIPv6) {
  if (!HasIPv6Loopback()) GTEST_SKIP() << "no ::1 here";
  Person ada;
  ASSERT_FALSE(ada.client.Join({"::1", host_.port()}, "ada"));
  ASSERT_TRUE(ada.view.WaitForKind(Kind::kUserList));
  EXPECT_EQ(ada.view.events().front().where,
            "[::1]:" + std::to_string(host_.port()));
}

// The join's answer runs on the network thread, where calling the client
// back is a mistake that must not pass quietly.
TEST(ChatClientThreadTest, CallingTheClientFromItsNetworkThreadStops) {
  // In this style the child process runs the test binary afresh instead of going on from a bare
  // fork, which is unreliable once other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        RecordingClientView view;
        client::ChatClient client(view);
        std::promise<void> answered;
        client.JoinAsync({"127.0.0.1", UnusedPort()}, "ada",
                         [&](std::error_code) {
                           // The process is expected to end in this call. If it returned, the
                           // promise below would let the statement finish, and the test would fail
                           // instead of hanging.
                           client.SendLine("hello");
                           answered.set_value();
                         });
        answered.get_future().wait();
      },
      "SendLine called on the network thread");
}

}  // namespace
}  // namespace oxli::testing
