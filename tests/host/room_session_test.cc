// Joining, chatting and leaving as the clients and the screen see them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/host/room_fixture.h"
#include "tests/support/wire_notation.h"

namespace oxli::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST_F(RoomTest, ConnectIsNoticedWithThePeersAddressAndSendsNothing) {
  const host::SlotIndex slot = sockets_.Connect("192.0.2.7");
  // Client slots count from 1, which is why Join in the fixture takes anything not above 0 as a
  // failed connection.
  EXPECT_EQ(slot, 1);
  EXPECT_THAT(view_.events(), ElementsAre(RoomEvent::Connected("192.0.2.7")));
  EXPECT_THAT(sockets_.SentTo(slot), IsEmpty());
}

TEST_F(RoomTest, NewcomerGetsItsEnterThenTheListAndOthersGetTheEnter) {
  const host::SlotIndex alice = sockets_.Connect();
  sockets_.Receive(alice, Wire("CON|alice#"));
  // The newcomer is listed before its list is built, so alice finds her own name in it, after the
  // host's.
  EXPECT_EQ(sockets_.SentTo(alice), Wire("ENT|alice#LST|host\r\nalice#"));
  EXPECT_THAT(view_.events(), ElementsAre(RoomEvent::Connected("127.0.0.1"),
                                          RoomEvent::Joined("alice"),
                                          RoomEvent::UserListAdd("alice")));

  // From here on only what bob's join causes is compared; alice's own ENT and LST would otherwise
  // still stand in front of it.
  Forget();
  const host::SlotIndex lurker = sockets_.Connect();
  const host::SlotIndex bob = sockets_.Connect();
  sockets_.Receive(bob, Wire("CON|bob#"));
  EXPECT_EQ(sockets_.SentTo(bob), Wire("ENT|bob#LST|host\r\nalice\r\nbob#"));
  EXPECT_EQ(sockets_.SentTo(alice), Wire("ENT|bob#"));
  // Connected but not joined: told about the room all the same.
  EXPECT_EQ(sockets_.SentTo(lurker), Wire("ENT|bob#"));
  EXPECT_THAT(view_.user_list(), ElementsAre("host", "alice", "bob"));
}

TEST_F(RoomTest, ChatLineGoesToEveryConnectedClientTheSendersIncluded) {
  const host::SlotIndex alice = Join("alice");
  const host::SlotIndex bob = Join("bob");
  const host::SlotIndex lurker = sockets_.Connect();
  Forget();
  sockets_.Receive(alice, Wire("MSG|alice|hello there#"));
  // The sender gets its own line back from the room like everyone else, and a client that has not
  // joined yet hears it too.
  for (host::SlotIndex slot : {alice, bob, lurker}) {
    EXPECT_EQ(sockets_.SentTo(slot), Wire("MSG|alice|hello there#"))
        << "slot " << slot;
  }
  EXPECT_THAT(view_.events(),
              ElementsAre(RoomEvent::Message("alice", "hello there")));
}

TEST_F(RoomTest, LeaveIsToldToTheOthersShownAndTakenOffTheList) {
  const host::SlotIndex alice = Join("alice");
  const host::SlotIndex bob = Join("bob");
  Forget();
  // The client's end closes here, not the room's, so the slot ends up closed while
  // closed_by_room() stays at 0.
  sockets_.PeerClose(bob);
  EXPECT_EQ(sockets_.SentTo(alice), Wire("LEA|bob#"));
  EXPECT_THAT(view_.events(), ElementsAre(RoomEvent::Left("bob"),
                                          RoomEvent::UserListRemove("bob")));
  EXPECT_THAT(view_.user_list(), ElementsAre("host", "alice"));
  EXPECT_EQ(sockets_.State(bob), host::SocketState::kClosed);
  EXPECT_EQ(sockets_.closed_by_room(), 0);
}

TEST_F(RoomTest, ClientThatNeverJoinedLeavesWithAnEmptyName) {
  const host::SlotIndex alice = Join("alice");
  const host::SlotIndex lurker = sockets_.Connect("192.0.2.9");
  Forget();
  sockets_.PeerClose(lurker);
  EXPECT_EQ(sockets_.SentTo(alice), Wire("LEA|#"));
  // There is no UserListRemove: a client that never joined had no entry to give up, though its
  // leave is still announced on the wire.
  EXPECT_THAT(view_.events(), ElementsAre(RoomEvent::Left("")));
  EXPECT_THAT(view_.user_list(), ElementsAre("host", "alice"));
}

// The list is kept between newcomers and only extended while joins come in
// slot order; every other change must show in the next newcomer's list.
TEST_F(RoomTest, EachNewcomersListFollowsEveryChangeBeforeIt) {
  // The steps below share one room and build on each other. The slots are ada 1, bob 2 and cy 3;
  // cy connects now but joins only in the first step, still above every listed slot.
  const host::SlotIndex ada = Join("ada");
  const host::SlotIndex bob = Join("bob");
  const host::SlotIndex cy = sockets_.Connect();
  const struct {
    const char* what;
    std::function<host::SlotIndex()> step;  // the newcomer
    std::string list;
  } cases[] = {
      {"a join in slot order",
       [&] {
         sockets_.Receive(cy, Wire("CON|cy#"));
         return cy;
       },
       "host\r\nada\r\nbob\r\ncy"},
      {"a listed client joins again under another name",
       [&] {
         // bob rejoins in slot 2 while slot 3 is already listed, so bee cannot go at the end. dan,
         // in slot 4, must get a list with bee between ada and cy.
         sockets_.Receive(bob, Wire("CON|bee#"));
         return Join("dan");
       },
       "host\r\nada\r\nbee\r\ncy\r\ndan"},
      {"a listed client leaves and the next join lands above it",
       [&] {
         // cy frees slot 3 and the silent connection fills it, so eve gets slot 5, above dan in 4.
         // Her join alone would merely extend the list; only cy's leave can make it change. Had
         // eve taken slot 3, her own join would have forced a rebuild and hidden a leave that was
         // missed.
         sockets_.PeerClose(cy);
         sockets_.Connect();  // takes the freed slot, never joins
         return Join("eve");
       },
       "host\r\nada\r\nbee\r\ndan\r\neve"},
      {"a listed client joins again without a name",
       [&] {
         // An empty name takes ada off the list without closing her connection, so her slot 1
         // stays in use and fay joins above eve.
         sockets_.Receive(ada, Wire("CON|#"));
         return Join("fay");
       },
       "host\r\nbee\r\ndan\r\neve\r\nfay"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Forget();
    const host::SlotIndex newcomer = c.step();
    const std::string sent = sockets_.SentTo(newcomer);
    // The newcomer's ENT comes before the list and is cut off here. If no list was sent, find
    // returns npos and substr throws, which fails the test.
    EXPECT_EQ(sent.substr(sent.find(Wire("LST|"))),
              Wire("LST|") + c.list + Wire("#"));
  }
}

TEST_F(SharedNamesRoomTest, UserListNamesHostFirstThenEveryJoinedClientBySlot) {
  const host::SlotIndex zed = sockets_.Connect();
  const host::SlotIndex amy = sockets_.Connect();
  const host::SlotIndex kim = sockets_.Connect();
  const host::SlotIndex nameless = sockets_.Connect();
  const host::SlotIndex twin = sockets_.Connect();
  sockets_.Connect();  // never joins
  // The joins come in another order than the slots: kim 3, nameless 4, twin 5, zed 1, amy 2. The
  // list must still read zed, amy, kim, kim, so it goes by slot and not by time of joining.
  sockets_.Receive(kim, Wire("CON|kim#"));
  sockets_.Receive(nameless, Wire("CON|#"));
  sockets_.Receive(twin, Wire("CON|kim#"));
  sockets_.Receive(zed, Wire("CON|zed#"));
  Forget();
  sockets_.Receive(amy, Wire("CON|amy#"));
  // Both holders of kim are named, as the wire list has one entry per client. The nameless client
  // in slot 4 leaves no gap between them.
  EXPECT_EQ(sockets_.SentTo(amy),
            Wire("ENT|amy#LST|host\r\nzed\r\namy\r\nkim\r\nkim#"));

  // A reused slot takes its place in slot order.
  sockets_.PeerClose(zed);
  const host::SlotIndex neo = sockets_.Connect();
  // The expected order below holds only if neo really got zed's slot, so the test stops here
  // otherwise.
  ASSERT_EQ(neo, zed);
  Forget();
  sockets_.Receive(neo, Wire("CON|neo#"));
  EXPECT_EQ(sockets_.SentTo(neo),
            Wire("ENT|neo#LST|host\r\nneo\r\namy\r\nkim\r\nkim#"));
}

TEST_F(RoomTest, EmptyNicknameJoinsButIsNeverListed) {
  const host::SlotIndex alice = Join("alice");
  Forget();
  const host::SlotIndex nameless = sockets_.Connect();
  sockets_.Receive(nameless, Wire("CON|#"));
  EXPECT_EQ(sockets_.SentTo(nameless), Wire("ENT|#LST|host\r\nalice#"));
  EXPECT_EQ(sockets_.SentTo(alice), Wire("ENT|#"));
  // The screen is told of an entry with an empty name although the list on the wire leaves it out.
  EXPECT_THAT(view_.events(),
              ElementsAre(RoomEvent::Connected("127.0.0.1"),
                          RoomEvent::Joined(""), RoomEvent::UserListAdd("")));
}

TEST_F(RoomTest, PiecesOfOneArrivalAreHandledInOrder) {
  const host::SlotIndex alice = sockets_.Connect();
  // The chat line has to wait for the join in front of it: alice's ENT and LST must both be out
  // before her MSG is relayed.
  sockets_.Receive(alice, Wire("CON|alice#MSG|alice|hi#"));
  EXPECT_EQ(sockets_.SentTo(alice),
            Wire("ENT|alice#LST|host\r\nalice#MSG|alice|hi#"));
}

TEST_F(RoomTest, MessageCutOverArrivalsIsHandledOnceWhenComplete) {
  const host::SlotIndex alice = Join("alice");
  Forget();
  sockets_.Receive(alice, Wire("MSG|ali"));
  EXPECT_THAT(sockets_.SentTo(alice), IsEmpty());
  // This arrival ends the first message and begins a second. Only the finished one may be acted
  // on; the rest is kept until its # comes, so neither is lost or handled twice.
  sockets_.Receive(alice, Wire("ce|hi#MSG|alice|t"));
  sockets_.Receive(alice, Wire("wo#"));
  EXPECT_EQ(sockets_.SentTo(alice), Wire("MSG|alice|hi#MSG|alice|two#"));
  EXPECT_THAT(view_.events(), ElementsAre(RoomEvent::Message("alice", "hi"),
                                          RoomEvent::Message("alice", "two")));
}

TEST_F(RoomTest, HostLineGoesToEveryClientAsTypedUnderTheHostsName) {
  const host::SlotIndex alice = Join("alice");
  const host::SlotIndex lurker = sockets_.Connect();
  Forget();
  room_.SendHostLine("  hi all  ");
  // The blanks at both ends stay, on the wire and on the screen. The event's last argument marks
  // the line as the host's own.
  EXPECT_EQ(sockets_.SentTo(alice), Wire("MSG|host|  hi all  #"));
  EXPECT_EQ(sockets_.SentTo(lurker), Wire("MSG|host|  hi all  #"));
  EXPECT_THAT(view_.events(),
              ElementsAre(RoomEvent::Message("host", "  hi all  ", true)));
}

TEST_F(RoomTest, ShutdownClosesEveryoneWithoutAWord) {
  const host::SlotIndex alice = Join("alice");
  const host::SlotIndex bob = Join("bob");
  Forget();
  room_.Shutdown();
  EXPECT_THAT(sockets_.SentTo(alice), IsEmpty());
  EXPECT_THAT(sockets_.SentTo(bob), IsEmpty());
  EXPECT_THAT(view_.events(), IsEmpty());
  // Only the two clients count as closed by the room; the listener is closed as well but is not in
  // this number.
  EXPECT_EQ(sockets_.closed_by_room(), 2);
  EXPECT_EQ(sockets_.State(host::kListenerSlot), host::SocketState::kClosed);
}

TEST(RoomStartTest, FailedListenIsReturned) {
  FakeSocketComponent sockets;
  RecordingRoomView view;
  host::Room room(sockets, view);
  // The room hears of connections only through this hookup, which the fixture makes for the other
  // tests and this one must make itself.
  sockets.SetEvents(room);
  const std::error_code in_use =
      std::make_error_code(std::errc::address_in_use);
  sockets.FailNextListen(in_use);
  // Start hands back the very error the listen gave, and the listener slot is left closed, so the
  // same room can be started again below.
  EXPECT_EQ(room.Start(4800, "host"), in_use);
  EXPECT_EQ(sockets.State(host::kListenerSlot), host::SocketState::kClosed);
  // An error code that converts to false means success; only the next listen was set to fail, so
  // this one goes through.
  EXPECT_FALSE(room.Start(4801, "host"));
  EXPECT_EQ(sockets.listening_port(), 4801);
  EXPECT_EQ(room.server().MyNickname(), "host");
}

}  // namespace
}  // namespace oxli::testing
