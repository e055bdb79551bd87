// The client against a host played by the test, for what a real host never
// sends: bytes cut anywhere, garbage, lists at and past the bound, silence.
#include "tests/support/scripted_host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "client/chat_client.h"
#include "protocol/limits.h"
#include "tests/support/loopback_client.h"
#include "tests/support/loopback_expectations.h"
#include "tests/support/recording_client_view.h"
#include "tests/support/run_detached.h"
#include "tests/support/wire_notation.h"

namespace oxli::testing {
namespace {

using boost::asio::ip::tcp;
using client::ClientEvent;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Kind = client::ClientEvent::Kind;

constexpr client::ClientTiming kQuickTiming{
    .first_pause = std::chrono::milliseconds(20),
    .longest_pause = std::chrono::milliseconds(80),
};

struct Joined_ {
  explicit Joined_(client::ClientTiming timing = kQuickTiming)
      : client(view, timing) {}
  RecordingClientView view;
  client::ChatClient client;
  std::unique_ptr<LoopbackClient> host_side;
};

// ada joins the scripted host.
void JoinScripted(ScriptedHost& host, Joined_& ada) {
  ASSERT_FALSE(ada.client.Join(host.destination(), "ada"));
  ada.host_side = host.AcceptJoin("ada");
  ASSERT_NE(ada.host_side, nullptr);
}

// The host's part of the events, without "connected".
std::vector<ClientEvent> RoomPart(const RecordingClientView& view) {
  std::vector<ClientEvent> events = WithoutWhere(view.events());
  if (!events.empty() && events.front().kind == Kind::kConnected)
    events.erase(events.begin());
  return events;
}

TEST(ScriptedHostTest, BytesCutAnywhereGiveTheSameEvents) {
  const std::string script =
      Wire("ENT|bob#LST|host\r\nada\r\nbob#MSG|bob|hi there#LEA|bob#LEA|#");
  const std::vector<ClientEvent> expected = {
      Joined("bob"), UserList({"host", "ada", "bob"}),
      Message("bob", "hi there"), Left("bob"), Left("")};
  for (const std::size_t cut : {std::size_t{1}, std::size_t{2}, std::size_t{3},
                                std::size_t{7}, script.size()}) {
    ScriptedHost host;
    Joined_ ada;
    JoinScripted(host, ada);
    for (std::size_t at = 0; at < script.size(); at += cut) {
      ada.host_side->Send(script.substr(at, cut));
      // Let each piece arrive on its own.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(ada.view.WaitFor(Left(""))) << "cut every " << cut;
    EXPECT_THAT(RoomPart(ada.view), ElementsAreArray(expected))
        << "cut every " << cut;
  }
}

TEST(ScriptedHostTest, GarbageAndShortPiecesAreIgnored) {
  ScriptedHost host;
  Joined_ ada;
  JoinScripted(host, ada);
  ada.host_side->Send(
      Wire("#MSG#LST#ENT#LEA#XYZ|a|b#MSGx#MSG|only a name#ENT#") +
      std::string("\x01\xff\xfe\x00garbage", 11) + Wire("#") +
      Wire("ENTER|carol#LSTS|host#MSG|bob|after#"));
  ASSERT_TRUE(ada.view.WaitFor(Message("bob", "after")));
  // Only the first three characters decide the kind.
  EXPECT_THAT(RoomPart(ada.view),
              ElementsAre(Joined("carol"), UserList({"host"}),
                          Message("bob", "after")));
}

// A user list of count names whose message, without its end, is size bytes.
std::string UserListOfSize(std::size_t count, std::size_t size) {
  const std::size_t overhead = 4 + 2 * (count - 1);
  const std::size_t each = (size - overhead) / count;
  std::string body;
  body.reserve(size);
  for (std::size_t i = 0; i < count; ++i) {
    std::string name = std::to_string(i);
    // The first name, the host's, takes what the division left over.
    const std::size_t length =
        i == 0 ? size - overhead - each * (count - 1) : each;
    name.resize(length, 'x');
    if (i > 0) body += "\r\n";
    body += name;
  }
  return Wire("LST|") + body;
}

TEST(ScriptedHostTest, TakesTheListOfAFullRoomUpToTheBoundAndNoMore) {
  constexpr std::size_t kFullRoom = limits::kMaxClientSlot + 1;  // and host
  const struct {
    const char* name;
    std::size_t size;
    bool taken;
  } kCases[] = {
      {"at the bound", limits::kMaxHostMessage, true},
      {"a byte past it", limits::kMaxHostMessage + 1, false},
  };
  for (const auto& row : kCases) {
    ScriptedHost host;
    Joined_ ada;
    JoinScripted(host, ada);
    const std::string list = UserListOfSize(kFullRoom, row.size);
    ASSERT_EQ(list.size(), row.size) << row.name;
    ada.host_side->Send(list + Wire("#"));
    if (row.taken) {
      ASSERT_TRUE(ada.view.WaitForKind(Kind::kUserList)) << row.name;
      const std::vector<ClientEvent> events = ada.view.events();
      EXPECT_EQ(events.back().names.size(), kFullRoom) << row.name;
      continue;
    }
    ASSERT_TRUE(ada.view.WaitForKind(Kind::kDisconnected)) << row.name;
    const std::vector<ClientEvent> events =
        ada.view.EventsFromLast(Kind::kDisconnected);
    EXPECT_EQ(events.front().text,
              "the host sent a message longer than 1048575 bytes")
        << row.name;
    EXPECT_EQ(ada.host_side->ReadToEnd(), "") << row.name;
    // And it comes back, "CON" first.
    EXPECT_NE(host.AcceptJoin("ada"), nullptr) << row.name;
  }
}

TEST(ScriptedHostTest, AHostThatSaysNothingIsNoFault) {
  ScriptedHost host;
  Joined_ ada;
  JoinScripted(host, ada);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ada.client.SendLine("anyone?");
  EXPECT_TRUE(Receives(*ada.host_side, Wire("MSG|ada|anyone?#")));
  EXPECT_THAT(RoomPart(ada.view), ElementsAre());
}

TEST(ScriptedHostTest, AHostThatNeverAnswersTheConnectionTimesOut) {
  // A listener whose queue is full drops further connection requests
  // unanswered.
  boost::asio::io_context io;
  tcp::acceptor full(io,
                     tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
  full.listen(0);
  std::vector<std::unique_ptr<tcp::socket>> waiting;
  for (int i = 0; i < 4; ++i) {
    // Started at once, never waited for (io does not run).
    auto socket = std::make_unique<tcp::socket>(io);
    socket->async_connect(full.local_endpoint(),
                          [](const boost::system::error_code&) {});
    waiting.push_back(std::move(socket));
  }
  RecordingClientView view;
  client::ClientTiming timing = kQuickTiming;
  timing.connect_timeout = std::chrono::milliseconds(300);
  client::ChatClient ada(view, timing);
  EXPECT_TRUE(ada.Join({"127.0.0.1", full.local_endpoint().port()}, "ada") ==
              std::errc::timed_out);
  EXPECT_TRUE(view.events().empty());
}

TEST(ScriptedHostTest, AHostThatClosesIsSaidAndJoinedAgain) {
  ScriptedHost host;
  Joined_ ada;
  JoinScripted(host, ada);
  ada.host_side->Send(Wire("LST|host\r\nada#"));
  ASSERT_TRUE(ada.view.WaitForKind(Kind::kUserList));
  ada.host_side->Close();
  ASSERT_TRUE(ada.view.WaitForKind(Kind::kDisconnected));
  const std::unique_ptr<LoopbackClient> again = host.AcceptJoin("ada");
  ASSERT_NE(again, nullptr);
  const std::vector<ClientEvent> events =
      ada.view.EventsFromLast(Kind::kDisconnected);
  ASSERT_GE(events.size(), 2U);
  EXPECT_EQ(events[0].text, "the host closed the connection");
  EXPECT_EQ(events[0].where, host.destination().Display());
  EXPECT_EQ(events[1].kind, Kind::kReconnecting);
}

TEST(ScriptedHostTest, AMessageCutOffByTheLossIsNotJoinedToTheNextBytes) {
  ScriptedHost host;
  Joined_ ada;
  JoinScripted(host, ada);
  ada.host_side->Send(Wire("MSG|bob|cut off"));
  ada.host_side->Close();
  const std::unique_ptr<LoopbackClient> again = host.AcceptJoin("ada");
  ASSERT_NE(again, nullptr);
  again->Send(Wire("ENT|carol#LST|host\r\ncarol#"));
  ASSERT_TRUE(ada.view.WaitForKind(Kind::kUserList));
  EXPECT_THAT(
      WithoutWhere(ada.view.EventsFromLast(Kind::kConnected)),
      ElementsAre(Connected(""), Joined("carol"), UserList({"host", "carol"})));
}

// Leaving waits for nothing when there is nothing to send: every timer the
// client could wait out instead is an hour here, far past a bound that is
// ample for a leave that waits for none.
constexpr std::chrono::hours kAnHour{1};
constexpr std::chrono::seconds kBound{10};
constexpr client::ClientTiming kSlowTimers{
    .first_pause = kAnHour,
    .longest_pause = kAnHour,
    .connect_timeout = kAnHour,
    .leave_patience = kAnHour,
};

TEST(ScriptedHostTest, LeavingAnIdleClientWaitsForNoTimer) {
  ScriptedHost host;
  const struct {
    const char* name;
    // Brings the client to the state it leaves from.
    std::function<void(Joined_&)> prepare;
    // What the host side does meanwhile, on the test's thread.
    std::function<void(Joined_&)> host_answers;
  } kCases[] = {
      {"in the room with nothing queued",
       [&](Joined_& ada) { JoinScripted(host, ada); },
       [](Joined_& ada) {
         // It ends its sending at once, and the host then closes.
         EXPECT_EQ(ada.host_side->ReadToEnd(kBound), "");
         ada.host_side->Close();
       }},
      {"pausing before it joins again",
       [&](Joined_& ada) {
         JoinScripted(host, ada);
         ada.host_side->Close();
         ASSERT_TRUE(ada.view.WaitForKind(Kind::kReconnecting));
       },
       [](Joined_&) {}},
      {"never joined", [](Joined_&) {}, [](Joined_&) {}},
  };
  for (const auto& row : kCases) {
    auto ada = std::make_unique<Joined_>(kSlowTimers);
    row.prepare(*ada);
    std::future<void> left =
        RunDetached([&client = ada->client] { client.Leave(); });
    row.host_answers(*ada);
    if (left.wait_for(kBound) != std::future_status::ready) {
      // The leave still runs and uses the client.
      ada.release();
      ADD_FAILURE() << "leaving waited: " << row.name;
    }
  }
}

}  // namespace
}  // namespace oxli::testing
