// The host's hand: kick, ban, unban, the list of bans and who is in the room.
// A kick looks to every client like the leave it already knows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/host/room_fixture.h"
#include "tests/support/wire_notation.h"

namespace oxli::testing {
namespace {

using ::testing::ElementsAre;

// Several connections under one name go together.
class HostCommandsTest : public SharedNamesRoomTest {
 protected:
  host::HostCommands& commands() { return room_.commands(); }
};

// Names match without regard to case: "BOB" reaches both "Bob" and "bob".
TEST_F(HostCommandsTest, KickClosesEveryConnectionOfTheNameAsItsLeave) {
  const host::SlotIndex watcher = Join("watcher", "127.0.0.2");
  const host::SlotIndex first = Join("Bob", "127.0.0.3");
  const host::SlotIndex second = Join("bob", "127.0.0.4");
  Forget();

  commands().Kick("BOB");
  sockets_.FinishHandler();
  EXPECT_EQ(sockets_.State(first), host::SocketState::kClosed);
  EXPECT_EQ(sockets_.State(second), host::SocketState::kClosed);
  EXPECT_EQ(sockets_.State(watcher), host::SocketState::kConnected);
  // The leaves carry the spelling each connection joined with, not the one in the command, and go
  // out in slot order.
  EXPECT_EQ(sockets_.SentTo(watcher), Wire("LEA|Bob#LEA|bob#"));
  // The notice comes before the leaves it caused. Two connections leave, but the shared name is
  // taken off the user list once, after the second leave.
  EXPECT_THAT(
      view_.events(),
      ElementsAre(RoomEvent::Notice("Kicked BOB: 2 connections closed."),
                  RoomEvent::Left("Bob"), RoomEvent::Left("bob"),
                  RoomEvent::UserListRemove("bob")));
  EXPECT_EQ(view_.user_list(), (std::vector<std::string>{kHost, "watcher"}));

  Forget();
  // With both connections gone, the same name in another case finds no one, and the notice repeats
  // the spelling given.
  commands().Kick("bob");
  EXPECT_THAT(
      view_.events(),
      ElementsAre(RoomEvent::Notice("No one in the room is called bob.")));
  EXPECT_EQ(sockets_.SentTo(watcher), "");
}

TEST_F(HostCommandsTest, BanByNameOrAddressRefusesTheAddressUntilUnbanned) {
  struct Case {
    const char* target;
    const char* notice;
  };
  // A name is resolved to the address behind it, and the notice shows both. An address given
  // directly is shown alone. Either way two connections close: mallory's and the silent one from
  // the same address.
  const Case cases[] = {
      {"mallory", "Banned 127.0.0.9 (mallory): 2 connections closed."},
      {"127.0.0.9", "Banned 127.0.0.9: 2 connections closed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const host::SlotIndex watcher = Join("watcher", "127.0.0.2");
    const host::SlotIndex named = Join("mallory", "127.0.0.9");
    // Another connection from the address goes too, joined or not.
    const host::SlotIndex silent = sockets_.Connect("127.0.0.9");
    Forget();

    commands().Ban(c.target);
    EXPECT_EQ(sockets_.State(named), host::SocketState::kClosed);
    EXPECT_EQ(sockets_.State(silent), host::SocketState::kClosed);
    // The silent connection had no name, so its leave goes out with an empty field.
    EXPECT_EQ(sockets_.SentTo(watcher), Wire("LEA|mallory#LEA|#"));
    EXPECT_EQ(view_.events().front(), RoomEvent::Notice(c.notice));

    Forget();
    // A refused connection gets slot 0. The neighbouring address on the next line still gets in,
    // so the ban covers one exact address.
    EXPECT_EQ(sockets_.Connect("127.0.0.9"), 0);
    EXPECT_GT(sockets_.Connect("127.0.0.10"), 0);
    commands().ListBans();
    commands().Unban("127.0.0.9");
    // The repeat is deliberate: the first call lifts the ban, the second finds none and says so.
    commands().Unban("127.0.0.9");
    commands().ListBans();
    EXPECT_GT(sockets_.Connect("127.0.0.9"), 0);
    // The events follow the calls above one for one, in order. The refusal shows as a notice to
    // the host and not as a connection.
    EXPECT_THAT(view_.events(),
                ElementsAre(RoomEvent::Notice(
                                "Refused a connection from 127.0.0.9: banned."),
                            RoomEvent::Connected("127.0.0.10"),
                            RoomEvent::Notice("Banned: 127.0.0.9"),
                            RoomEvent::Notice("Unbanned 127.0.0.9."),
                            RoomEvent::Notice("127.0.0.9 is not banned."),
                            RoomEvent::Notice("No address is banned."),
                            RoomEvent::Connected("127.0.0.9")));
    // Restarting closes what is still connected, so the second case starts from an empty room and
    // its count of 2 closed connections holds.
    room_.Shutdown();
    ASSERT_FALSE(room_.Start(4800, kHost));
    now_ += std::chrono::minutes(1);
  }
}

TEST_F(HostCommandsTest, BanOfAnAbsentNameThatIsNoAddressBansNothing) {
  // A target that matches no name is tried as an address. "nobody" is neither, and the empty list
  // confirms that nothing was stored.
  commands().Ban("nobody");
  commands().ListBans();
  EXPECT_THAT(
      view_.events(),
      ElementsAre(RoomEvent::Notice("No one in the room is called nobody, and "
                                    "it is no address."),
                  RoomEvent::Notice("No address is banned.")));
}

TEST_F(HostCommandsTest, WhoNamesJoinedClientsWithAddressAndSlot) {
  // Asked before anyone joins: the host does not count itself.
  commands().Who();
  Join("alice", "127.0.0.2");
  // This connection takes slot 2 but does not join, so it is left out of the count and the list,
  // and bob appears with slot 3.
  sockets_.Connect("127.0.0.3");
  Join("bob", "::1");
  commands().Who();
  std::vector<RoomEvent> notices;
  // Connections and joins also leave events in the view, so only the notices are kept for the
  // comparison.
  for (const RoomEvent& event : view_.events()) {
    if (event.kind == RoomEvent::Kind::kNotice) notices.push_back(event);
  }
  EXPECT_THAT(notices,
              ElementsAre(RoomEvent::Notice("No one else is in the room."),
                          RoomEvent::Notice("2 in the room besides you:"),
                          RoomEvent::Notice("alice at 127.0.0.2, slot 1"),
                          RoomEvent::Notice("bob at ::1, slot 3")));
}

}  // namespace
}  // namespace oxli::testing
