// The client against a host played by the test, for what a real host never
// sends (bytes cut anywhere, garbage, lists at and past the bound, silence)
// and for the extension's exchanges byte for byte: history, resuming, gaps,
// reasons.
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
#include "client/room_reader.h"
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

// Leaves the connect timeout and the leave patience at their defaults; tests that depend on those
// set their own.
constexpr client::ClientTiming kQuickTiming{
    .first_pause = std::chrono::milliseconds(20),
    .longest_pause = std::chrono::milliseconds(80),
};

// One person together with the host's end of their connection. Members are destroyed in reverse
// order: first the host's end, then the client, then the view it reports to.
struct Joined_ {
  explicit Joined_(client::ClientTiming timing = kQuickTiming)
      : client(view, timing) {}
  RecordingClientView view;
  client::ChatClient client;
  std::unique_ptr<LoopbackClient> host_side;
};

// ada joins the scripted host.
void JoinScripted(ScriptedHost& host, Joined_& ada) {
  // Join returns once the connection stands, without any answer from the host. That is why one
  // thread can call it first and accept the connection afterwards.
  ASSERT_FALSE(ada.client.Join(host.destination(), "ada"));
  ada.host_side = host.AcceptJoin("ada");
  ASSERT_NE(ada.host_side, nullptr);
}

// The host's part of the events, without "connected".
std::vector<ClientEvent> RoomPart(const RecordingClientView& view) {
  std::vector<ClientEvent> events = WithoutWhere(view.events());
  // Only a leading "connected" is removed; one from a later reconnection stays in the list.
  if (!events.empty() && events.front().kind == Kind::kConnected)
    events.erase(events.begin());
  return events;
}

// TCP may deliver a message in pieces of any size, so the same script is sent one, two, three and
// seven bytes at a time and then whole, and must give the same events.
TEST(ScriptedHostTest, BytesCutAnywhereGiveTheSameEvents) {
  // The last message has an empty name. Its event, Left(""), occurs nowhere else in the script, so
  // seeing it means everything before it was read.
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
    // substr shortens the last piece when the script's length is not a multiple of the cut.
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
  // The length is given because the bytes include a zero, at which a plain literal would end: 3
  // bytes, the zero and 7 letters make 11.
  ada.host_side->Send(
      Wire("#MSG#LST#ENT#LEA#XYZ|a|b#MSGx#MSG|only a name#ENT#") +
      std::string("\x01\xff\xfe\x00garbage", 11) + Wire("#") +
      Wire("ENTER|carol#LSTS|host#MSG|bob|after#"));
  // A well-formed message closes the script, so once it shows, all the garbage has been handled
  // and the connection has survived it.
  ASSERT_TRUE(ada.view.WaitFor(Message("bob", "after")));
  // Only the first three characters decide the kind.
  EXPECT_THAT(RoomPart(ada.view),
              ElementsAre(Joined("carol"), UserList({"host"}),
                          Message("bob", "after")));
}

// A user list of count names whose message, without its end, is size bytes.
std::string UserListOfSize(std::size_t count, std::size_t size) {
  // Counts the four bytes of "LST|" and a two-byte separator between names. For 3 names in 30
  // bytes that is 8, leaving 7 for each name and 8 for the first: 4 + 8 + 2 + 7 + 2 + 7 = 30. The
  // size must be at least the overhead, since the subtraction is unsigned.
  const std::size_t overhead = 4 + 2 * (count - 1);
  const std::size_t each = (size - overhead) / count;
  std::string body;
  body.reserve(size);
  for (std::size_t i = 0; i < count; ++i) {
    // Each name starts with its index and is padded with 'x', so names differ as long as the
    // length leaves room for the digits.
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
    // The end of the message is added after the size was checked, so it does not count towards the
    // bound.
    ada.host_side->Send(list + Wire("#"));
    if (row.taken) {
      ASSERT_TRUE(ada.view.WaitForKind(Kind::kUserList)) << row.name;
      const std::vector<ClientEvent> events = ada.view.events();
      EXPECT_EQ(events.back().names.size(), kFullRoom) << row.name;
      continue;
    }
    // One byte too many makes the client give up the connection instead of showing a shortened
    // list.
    ASSERT_TRUE(ada.view.WaitForKind(Kind::kDisconnected)) << row.name;
    const std::vector<ClientEvent> events =
        ada.view.EventsFromLast(Kind::kDisconnected);
    // The number is spelled out here and not taken from kMaxHostMessage.
    EXPECT_EQ(events.front().text,
              "the host sent a message longer than 1048575 bytes")
        << row.name;
    // The client ends the connection without sending anything more after its join.
    EXPECT_EQ(ada.host_side->ReadToEnd(), "") << row.name;
    // And it comes back, "CON" first.
    EXPECT_NE(host.AcceptJoin("ada"), nullptr) << row.name;
  }
}

TEST(ScriptedHostTest, AHostThatSaysNothingIsNoFault) {
  ScriptedHost host;
  Joined_ ada;
  JoinScripted(host, ada);
  // The silence is many times the quick pauses, so a client that took it for a loss would have
  // reconnected by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ada.client.SendLine("anyone?");
  // The line arrives on the first connection, which shows that the client kept it.
  EXPECT_TRUE(Receives(*ada.host_side, Wire("MSG|ada|anyone?#")));
  // Not even ada's own line shows, because this host never relays it back.
  EXPECT_THAT(RoomPart(ada.view), ElementsAre());
}

TEST(ScriptedHostTest, AHostThatNeverAnswersTheConnectionTimesOut) {
  // A listener whose queue is full drops further connection requests
  // unanswered.
  boost::asio::io_context io;
  tcp::acceptor full(io,
                     tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
  // Asks for the shortest queue the system allows. Nothing is ever accepted from it, so the four
  // connections below are there to fill it.
  full.listen(0);
  // Keeps the sockets alive until the test ends; destroying one would close it and give up its
  // attempt.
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
  // Sets a short timeout of its own, so the test need not wait out the default.
  timing.connect_timeout = std::chrono::milliseconds(300);
  client::ChatClient ada(view, timing);
  EXPECT_TRUE(ada.Join({"127.0.0.1", full.local_endpoint().port()}, "ada") ==
              std::errc::timed_out);
  // The caller has the error already, so the view hears nothing of a first join that failed.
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
  // The scripted host still listens, so the client's own retry is accepted here without another
  // call to Join.
  const std::unique_ptr<LoopbackClient> again = host.AcceptJoin("ada");
  ASSERT_NE(again, nullptr);
  // Taken from the last loss on, so the reason and the announced retry are the first two events.
  const std::vector<ClientEvent> events =
      ada.view.EventsFromLast(Kind::kDisconnected);
  ASSERT_GE(events.size(), 2U);
  EXPECT_EQ(events[0].text, "the host closed the connection");
  EXPECT_EQ(events[0].where, host.destination().Display());
  EXPECT_EQ(events[1].kind, Kind::kReconnecting);
}

// No list has come yet, so the client may still be holding the line back. The loss must release
// it, and it must show before the disconnection.
TEST(ScriptedHostTest, WhatAHostSentBeforeItClosedWithoutAListIsShown) {
  ScriptedHost host;
  Joined_ ada;
  JoinScripted(host, ada);
  ada.host_side->Send(Wire("MSG|bob|last words#"));
  ada.host_side->Close();
  ASSERT_TRUE(ada.view.WaitForKind(Kind::kDisconnected));
  const std::vector<ClientEvent> events = RoomPart(ada.view);
  ASSERT_GE(events.size(), 2U);
  EXPECT_EQ(events[0], Message("bob", "last words"));
  EXPECT_EQ(events[1].kind, Kind::kDisconnected);
}

TEST(ScriptedHostTest, AMessageCutOffByTheLossIsNotJoinedToTheNextBytes) {
  ScriptedHost host;
  Joined_ ada;
  JoinScripted(host, ada);
  // Sent without its end. If these bytes were kept across the reconnection, the "ENT" below would
  // be read as part of bob's text and carol's entry would be lost.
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
// Long enough for a slow machine, yet far below the hour of each timer, so passing it can only
// mean that the leave waited for one.
constexpr std::chrono::seconds kBound{10};
constexpr client::ClientTiming kSlowTimers{
    .first_pause = kAnHour,
    .longest_pause = kAnHour,
    .connect_timeout = kAnHour,
    .leave_patience = kAnHour,
};

// Covers the states in which a leave could get stuck: an open connection, a pause between
// attempts, and no connection at all.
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
         // The client has ended only its sending and still waits for the host's end, so this close
         // is what lets the leave finish without its patience running out.
         ada.host_side->Close();
       }},
      {"pausing before it joins again",
       [&](Joined_& ada) {
         // With a first pause of an hour, the client is sure to be still pausing when Leave is
         // called.
         JoinScripted(host, ada);
         ada.host_side->Close();
         ASSERT_TRUE(ada.view.WaitForKind(Kind::kReconnecting));
       },
       [](Joined_&) {}},
      {"never joined", [](Joined_&) {}, [](Joined_&) {}},
  };
  for (const auto& row : kCases) {
    // Held on the heap so that it can be given up, undestroyed, if the leave hangs.
    auto ada = std::make_unique<Joined_>(kSlowTimers);
    row.prepare(*ada);
    // Leave blocks, and in the first case it ends only after the host side has acted, so it runs
    // on another thread while this one plays the host.
    std::future<void> left =
        RunDetached([&client = ada->client] { client.Leave(); });
    row.host_answers(*ada);
    // On time-out the person is leaked on purpose, since destroying the client under a running
    // Leave would pull it away from that thread. The test then fails but does not hang.
    if (left.wait_for(kBound) != std::future_status::ready) {
      // The leave still runs and uses the client.
      ada.release();
      ADD_FAILURE() << "leaving waited: " << row.name;
    }
  }
}

// The extension's answer as the tests' host gives it.
std::string Offer(const std::string& epoch) {
  // Returns the readable notation, which the caller still has to pass through Wire. The client
  // gives the epoch back when it resumes, as in "8071.43".
  return "OXL|1|" + epoch + "|seq time history bye#";
}

// A numbered event at a host time of ms.
ClientEvent At(ClientEvent event, std::uint64_t ms, bool replayed = false) {
  // Counts from the system clock's epoch, so the 1000 in "SEQ|41|1000" becomes one second after
  // it.
  event.when = std::chrono::system_clock::time_point(
      std::chrono::milliseconds(static_cast<std::int64_t>(ms)));
  event.replayed = replayed;
  return event;
}

// An event with only its kind set, for the marks that separate earlier or missed messages from the
// rest.
ClientEvent Divider(Kind kind) { return {kind}; }

// The client remembers the epoch and the last number it showed, and sends both with its next join.
// It uses the numbers to drop repeats, and "NOW" ends the replayed part: events before it are
// marked as replayed, those after it are live.
TEST(ScriptedHostTest, ResumingShowsWhatWasMissedOnceAndNothingAgain) {
  ScriptedHost host;
  Joined_ ada;
  JoinScripted(host, ada);
  // A line from before the host read the request is in the history.
  ada.host_side->Send(
      Wire("MSG|carol|unnumbered#" + Offer("8071") +
           "HIS|2#SEQ|41|1000#ENT|bob#SEQ|42|2000#MSG|bob|hi#NOW#"
           "SEQ|43|3000#ENT|ada#LST|host\r\nbob\r\nada#"));
  ASSERT_TRUE(ada.view.WaitForKind(Kind::kUserList));
  // Carol's unnumbered line is not shown, since the history that follows stands for it. Events 41
  // and 42 come before "NOW" and are replayed; 43 is live.
  EXPECT_THAT(
      RoomPart(ada.view),
      ElementsAre(Divider(Kind::kEarlierMessages),
                  At(Joined("bob"), 1000, true),
                  At(Message("bob", "hi"), 2000, true), At(Joined("ada"), 3000),
                  UserList({"host", "bob", "ada"})));

  ada.host_side->Close();
  // AcceptJoin checks the resume point: 43 was the last number shown under epoch 8071.
  const std::unique_ptr<LoopbackClient> again =
      host.AcceptJoin("ada", "8071.43");
  ASSERT_NE(again, nullptr);
  // The host sends one event the client holds; it is not shown twice.
  again->Send(Wire(Offer("8071") +
                   "HIS|3#SEQ|43|3000#ENT|ada#SEQ|44|4000#LEA|ada#"
                   "SEQ|45|5000#MSG|bob|where did ada go?#NOW#"
                   "SEQ|46|6000#ENT|ada#LST|host\r\nbob\r\nada#"));
  // Counts lists from the start of the test, so the second one is that of the new connection.
  ASSERT_TRUE(ada.view.WaitForKind(Kind::kUserList, 2));
  // Number 43 is skipped as already shown, 44 and 45 are replayed, and 46 is live. No divider
  // appears, because the replay follows on without a gap.
  EXPECT_THAT(
      WithoutWhere(ada.view.EventsFromLast(Kind::kConnected)),
      ElementsAre(Connected(""), At(Left("ada"), 4000, true),
                  At(Message("bob", "where did ada go?"), 5000, true),
                  At(Joined("ada"), 6000), UserList({"host", "bob", "ada"})));
  again->Close();
  // The resume point has moved on to the last live event, 46.
  EXPECT_NE(host.AcceptJoin("ada", "8071.46"), nullptr);
}

// In both rows the host answers the resume with "lost" and replays nothing, so the client marks
// the gap once and carries on with whatever number comes next.
TEST(ScriptedHostTest, AGapThatCannotBeFilledIsSaidAndTheNumberingGoesOn) {
  const struct {
    const char* name;
    const char* epoch;
    const char* next_seq;
  } kCases[] = {
      {"an event after the point is no longer held", "8071", "50"},
      {"the host started a new numbering", "9000", "1"},
  };
  for (const auto& row : kCases) {
    ScriptedHost host;
    Joined_ ada;
    JoinScripted(host, ada);
    ada.host_side->Send(
        Wire(Offer("8071") + "HIS|0#NOW#SEQ|43|3000#ENT|ada#LST|host\r\nada#"));
    ASSERT_TRUE(ada.view.WaitForKind(Kind::kUserList)) << row.name;
    ada.host_side->Close();
    std::unique_ptr<LoopbackClient> again = host.AcceptJoin("ada", "8071.43");
    ASSERT_NE(again, nullptr) << row.name;
    const std::string seq = row.next_seq;
    // In the second row the number falls from 43 to 1. The event must still show, because the new
    // epoch makes the old numbers meaningless for spotting repeats.
    again->Send(Wire(Offer(row.epoch) + "HIS|0|lost#NOW#SEQ|" + seq +
                     "|7000#ENT|ada#LST|host\r\nada#"));
    ASSERT_TRUE(ada.view.WaitForKind(Kind::kUserList, 2)) << row.name;
    EXPECT_THAT(WithoutWhere(ada.view.EventsFromLast(Kind::kConnected)),
                ElementsAre(Connected(""), Divider(Kind::kMissedMessages),
                            At(Joined("ada"), 7000), UserList({"host", "ada"})))
        << row.name;
    again->Close();
    // The next resume point is built from the new epoch and number: "8071.50" in the first row,
    // "9000.1" in the second.
    EXPECT_NE(host.AcceptJoin("ada", std::string(row.epoch) + "." + seq),
              nullptr)
        << row.name;
  }
}

// A code that would meet the same refusal again ends in kSentAway and no retry. Other codes,
// unknown ones included, count as an ordinary loss, so a code added later still leads to a
// reconnection.
TEST(ScriptedHostTest, AReasonToStayAwayStopsTheRejoiningAndOthersDoNot) {
  using protocol::ByeCode;
  const struct {
    const char* code;
    // Decides which half of the loop body a row runs; the expected reason below is used only when
    // this is empty.
    std::optional<ByeCode> stays_away;  // else it reconnects
    const char* disconnect_reason;
  } kCases[] = {
      {"kicked", ByeCode::kKicked, ""},
      {"banned", ByeCode::kBanned, ""},
      {"name-taken", ByeCode::kNameTaken, ""},
      {"name-reserved", ByeCode::kNameReserved, ""},
      {"name-invalid", ByeCode::kNameInvalid, ""},
      {"shutdown", std::nullopt, "Words of the host"},
      {"full", std::nullopt, "Words of the host"},
      {"a-later-code", std::nullopt, "Words of the host"},
  };
  for (const auto& row : kCases) {
    ScriptedHost host;
    Joined_ ada;
    JoinScripted(host, ada);
    // What follows the reason is not read.
    ada.host_side->Send(Wire(Offer("8071") + "BYE|" + row.code +
                             "|Words of the host.#MSG|bob|after the bye#"));
    if (!row.stays_away) {
      ASSERT_TRUE(ada.view.WaitForKind(Kind::kDisconnected)) << row.code;
      // The host's words become the reason for the loss, without their final full stop: "Words of
      // the host." shows as "Words of the host".
      EXPECT_EQ(ada.view.EventsFromLast(Kind::kDisconnected).front().text,
                row.disconnect_reason)
          << row.code;
      EXPECT_NE(host.AcceptJoin("ada"), nullptr) << row.code;
      EXPECT_THAT(
          RoomPart(ada.view),
          ::testing::Not(::testing::Contains(Message("bob", "after the bye"))))
          << row.code;
      continue;
    }
    ASSERT_TRUE(ada.view.WaitForKind(Kind::kSentAway)) << row.code;
    // Here the words stay as sent, full stop included, and the code goes along with them.
    ClientEvent away{Kind::kSentAway, host.where()};
    away.text = "Words of the host.";
    away.code = row.stays_away;
    // The whole list is compared, addresses included, so a disconnection or a retry announced
    // beside the event would fail the test.
    EXPECT_THAT(ada.view.events(), ElementsAre(Connected(host.where()), away))
        << row.code;
    // No attempt follows, in many times the pause before one.
    EXPECT_EQ(host.Accept(std::chrono::milliseconds(400)), nullptr) << row.code;
    // Until asked; then it joins as a newcomer, having shown nothing.
    ASSERT_FALSE(ada.client.Join(host.destination(), "eve")) << row.code;
    EXPECT_NE(host.AcceptJoin("eve"), nullptr) << row.code;
  }
}

// Lines may be typed before the client has ever joined. They are kept up to a bound and sent once
// it is in, and each line pushed out by a newer one is reported.
TEST(ScriptedHostTest, LinesTypedWhileAwayGoOutAfterTheJoinTheNewestKept) {
  ScriptedHost host;
  Joined_ ada;
  // A blank line is refused, so it takes no place among the kept ones.
  EXPECT_FALSE(ada.client.SendOrKeepLine("   "));
  // One more than fits, so exactly the first line is dropped.
  const std::size_t typed = client::ChatClient::kMaxKeptLines + 1;
  for (std::size_t i = 1; i <= typed; ++i)
    EXPECT_TRUE(ada.client.SendOrKeepLine("line " + std::to_string(i)));
  ASSERT_FALSE(ada.client.Join(host.destination(), "ada"));
  std::unique_ptr<LoopbackClient> side = host.AcceptJoin("ada");
  ASSERT_NE(side, nullptr);
  std::string lines;
  for (std::size_t i = 2; i <= typed; ++i)
    lines += "MSG|ada|line " + std::to_string(i) + "#";
  EXPECT_TRUE(Receives(*side, Wire(lines)));
  ClientEvent dropped{Kind::kLineDropped};
  dropped.text = "line 1";
  // The drop comes before the connection, since it happened while typing and not while sending.
  EXPECT_THAT(WithoutWhere(ada.view.events()),
              ElementsAre(dropped, Connected("")));
}

// This host never offers the extension or sends a list, so nothing tells the client to stop
// holding back. Passing either bound, on pieces or on bytes, must release everything in order.
TEST(ScriptedHostTest, APlainHostsFirstMessagesShowPastTheBoundWithoutAList) {
  const struct {
    const char* name;
    std::size_t count;
    std::size_t text_size;
  } kCases[] = {
      {"more pieces than are held back", client::RoomReader::kMaxHeldBack + 1,
       1},
      {"more bytes than are held back", 3,
       client::RoomReader::kMaxHeldBackBytes / 2},
  };
  for (const auto& row : kCases) {
    ScriptedHost host;
    Joined_ ada;
    JoinScripted(host, ada);
    std::vector<ClientEvent> expected;
    for (std::size_t i = 0; i < row.count; ++i) {
      std::string text(row.text_size, 'x');
      // Writes the index over the start of the text so that each message differs. With a text size
      // of 1, index 12 replaces the single 'x' and the text grows to "12".
      text.replace(0, std::min(text.size(), std::to_string(i).size()),
                   std::to_string(i));
      ada.host_side->Send(Wire("MSG|bob|") + text + Wire("#"));
      expected.push_back(Message("bob", text));
    }
    // The last message must show although nothing follows it, so no line may stay held back once
    // the bound is passed.
    ASSERT_TRUE(ada.view.WaitFor(expected.back())) << row.name;
    EXPECT_THAT(RoomPart(ada.view), ElementsAreArray(expected)) << row.name;
  }
}

}  // namespace
}  // namespace oxli::testing
