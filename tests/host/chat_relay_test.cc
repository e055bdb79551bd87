// What a client's pieces make the room relay and show, and what is dropped.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/host/room_fixture.h"
#include "tests/support/wire_notation.h"

namespace oxli::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A chat line goes out under the name its connection joined with; the kind
// part and everything after the name go out as they came.
TEST_F(RoomTest, ChatLineIsRelayedUnderTheSendersOwnNickname) {
  // Alice's connection sends each row. Field one is replaced whatever it held: "MSG|mallory|hi#"
  // and "MSG||hi#" both go out as "MSG|alice|hi#".
  const struct {
    const char* piece;
    std::string relayed;
    // The view gets just the field after the name, while the wire keeps the rest: "hi|extra|more"
    // is relayed whole but shown as "hi".
    std::string shown_text;
  } kCases[] = {
      {"MSG|alice|hi#", Wire("MSG|alice|hi#"), "hi"},
      {"MSG|mallory|hi#", Wire("MSG|alice|hi#"), "hi"},
      {"MSG||hi#", Wire("MSG|alice|hi#"), "hi"},
      {"MSG|alice||#", Wire("MSG|alice||#"), ""},
      {"MSG|x|  spaced  #", Wire("MSG|alice|  spaced  #"), "  spaced  "},
      {"MSG|x|hi|extra|more#", Wire("MSG|alice|hi|extra|more#"), "hi"},
      {"MSGZZ|x|hi#", Wire("MSGZZ|alice|hi#"), "hi"},
      {"MSG|x|caf\xE9\r\n#", Wire("MSG|alice|caf\xE9\r\n#"), "caf\xE9\r\n"},
  };
  const host::SlotIndex alice = Join("alice");
  const host::SlotIndex bob = Join("bob");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.piece);
    // The checks below compare whole records, so what the joins and the previous row left behind
    // has to go first.
    Forget();
    sockets_.Receive(alice, Wire(c.piece));
    // The sender gets its own line back in the same form as the others.
    EXPECT_EQ(sockets_.SentTo(alice), c.relayed);
    EXPECT_EQ(sockets_.SentTo(bob), c.relayed);
    EXPECT_THAT(view_.events(),
                ElementsAre(RoomEvent::Message("alice", c.shown_text)));
  }
}

TEST_F(RoomTest, ChatLineFollowsTheLatestJoinOfItsConnection) {
  const host::SlotIndex client = Join("first");
  // A second join on an open connection replaces the first name, so the old name in the next
  // line's field one has no effect.
  sockets_.Receive(client, Wire("CON|second#"));
  Forget();
  sockets_.Receive(client, Wire("MSG|first|hi#"));
  EXPECT_EQ(sockets_.SentTo(client), Wire("MSG|second|hi#"));
}

// Pieces the room does not act on: nothing is sent to anyone and nothing is
// shown.
TEST_F(RoomTest, PiecesThatAreNotJoinsOrWholeChatLinesAreDropped) {
  // Kinds are matched with their case and from the first byte, so "con|x#" and " CON|x#" fail.
  // "MSGhi#" has no separator after the kind, and "MSG|alice#" has a name but no text field.
  const char* const kDropped[] = {
      "#",      "##",        "CON#",       "MSG#",        "CONbob#",
      "MSGhi#", "con|x#",    "Msg|x|hi#",  "ENT|x#",      "LEA|x#",
      "LST|x#", "XYZ|x|hi#", "MSG|alice#", "MSGX|alice#", " CON|x#",
  };
  const host::SlotIndex alice = Join("alice");
  const host::SlotIndex bob = Join("bob");
  for (const char* piece : kDropped) {
    SCOPED_TRACE(piece);
    Forget();
    sockets_.Receive(alice, Wire(piece));
    EXPECT_THAT(sockets_.SentTo(alice), IsEmpty());
    EXPECT_THAT(sockets_.SentTo(bob), IsEmpty());
    EXPECT_THAT(view_.events(), IsEmpty());
  }
  // A good line afterwards shows that the dropped pieces neither renamed nor disconnected alice
  // and left no bytes in front of her next message.
  sockets_.Receive(alice, Wire("MSG|x|hi#"));
  EXPECT_EQ(sockets_.SentTo(bob), Wire("MSG|alice|hi#"));
}

TEST_F(RoomTest, ChatLineFromAConnectionWithoutANameIsDropped) {
  const host::SlotIndex alice = Join("alice");
  const host::SlotIndex never_joined = sockets_.Connect();
  // Joining with an empty name gives the connection no right to speak, just like not joining.
  const host::SlotIndex nameless = Join("");
  Forget();
  for (host::SlotIndex sender : {never_joined, nameless}) {
    sockets_.Receive(sender, Wire("MSG|alice|it is me#"));
  }
  EXPECT_THAT(sockets_.SentTo(alice), IsEmpty());
  EXPECT_THAT(sockets_.SentTo(nameless), IsEmpty());
  EXPECT_THAT(view_.events(), IsEmpty());
}

TEST_F(RoomTest, LongerKindPartStillJoinsUnderFieldOne) {
  const host::SlotIndex client = sockets_.Connect();
  sockets_.Receive(client, Wire("CONNECT|bob|ignored#"));
  // The newcomer receives its own entry first, then the list, with the host at its head and names
  // split by a line break. The field after "bob" is not used.
  EXPECT_EQ(sockets_.SentTo(client), Wire("ENT|bob#LST|host\r\nbob#"));
}

}  // namespace
}  // namespace oxli::testing
