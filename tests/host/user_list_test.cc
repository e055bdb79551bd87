// The screen's user list: the host plus one entry per name present, apart
// from case, spelled as its latest present holder spelled it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/host/room_fixture.h"
#include "tests/support/wire_notation.h"

namespace oxli::testing {
namespace {

using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;

// One client (by its number in the case) joins under a name, or leaves.
struct Step {
  // A number local to the case, not a slot: steps with the same number act on the same connection.
  int client;
  std::optional<std::string> joins_as;  // nullopt: leaves
};

Step JoinAs(int client, std::string name) { return {client, std::move(name)}; }
Step Leave(int client) { return {client, std::nullopt}; }

TEST_F(SharedNamesRoomTest,
       UserListHoldsOneEntryPerPresentNameInItsLatestSpelling) {
  // The spelling shown follows who is present, not just who came last. With bob in 1 and BOB in 2
  // the entry reads BOB; if 2 leaves it goes back to bob, and if 1 leaves it stays BOB.
  const struct {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> listed;
  } kCases[] = {
      {"a join adds", {JoinAs(1, "alice")}, {"host", "alice"}},
      {"a leave removes", {JoinAs(1, "alice"), Leave(1)}, {"host"}},
      {"one entry for one name",
       {JoinAs(1, "bob"), JoinAs(2, "bob")},
       {"host", "bob"}},
      {"entry stays while a holder is present",
       {JoinAs(1, "bob"), JoinAs(2, "bob"), Leave(1)},
       {"host", "bob"}},
      {"entry goes with its last holder",
       {JoinAs(1, "bob"), JoinAs(2, "bob"), Leave(2), Leave(1)},
       {"host"}},
      {"latest spelling shows",
       {JoinAs(1, "bob"), JoinAs(2, "BOB")},
       {"host", "BOB"}},
      {"spelling falls back to who is left",
       {JoinAs(1, "bob"), JoinAs(2, "BOB"), Leave(2)},
       {"host", "bob"}},
      {"spelling stays when an earlier holder leaves",
       {JoinAs(1, "bob"), JoinAs(2, "BOB"), Leave(1)},
       {"host", "BOB"}},
      {"case apart from ascii",
       {JoinAs(1, "\xC3\x84rger"), JoinAs(2, "\xC3\xA4RGER"), Leave(1)},
       {"host", "\xC3\xA4RGER"}},
      {"a character outside ascii folding into it",
       {JoinAs(1, "kim"), JoinAs(2, "\xE2\x84\xAAim"), Leave(2)},
       {"host", "kim"}},
      {"an earlier holder leaving changes nothing shown",
       {JoinAs(1, "bob"), JoinAs(2, "Bob"), JoinAs(3, "BOB"), Leave(2),
        Leave(3)},
       {"host", "bob"}},
      {"the host's name stays the host's",
       {JoinAs(1, "HOST"), JoinAs(2, "host")},
       {"host"}},
      {"second join gives up the first name",
       {JoinAs(1, "alice"), JoinAs(1, "alicia")},
       {"host", "alicia"}},
      {"second join keeps a name others hold",
       {JoinAs(1, "bob"), JoinAs(2, "bob"), JoinAs(2, "carl")},
       {"host", "bob", "carl"}},
      {"second join in another case respells",
       {JoinAs(1, "alice"), JoinAs(1, "ALICE")},
       {"host", "ALICE"}},
      {"rejoined client leaves with its latest name",
       {JoinAs(1, "alice"), JoinAs(1, "alicia"), Leave(1)},
       {"host"}},
      {"empty name is an entry while present", {JoinAs(1, "")}, {"host", ""}},
      {"client that never joined leaves nothing",
       {JoinAs(1, "alice"), {2, std::nullopt}},
       {"host", "alice"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case starts with an empty room. Shutdown raises no events, so the names the last case
    // left on the view have to be reset by hand, too.
    room_.Shutdown();
    ASSERT_FALSE(room_.Start(4800, kHost));
    view_.user_list() = {kHost};
    std::map<int, host::SlotIndex> slots;
    for (const Step& step : c.steps) {
      // A client connects at its first step only. A second JoinAs therefore sends another CON on
      // the open connection, which makes it a rename, and a client whose first step is to leave
      // connects and closes without ever joining.
      auto [at, is_new] = slots.try_emplace(step.client, 0);
      if (is_new) at->second = sockets_.Connect();
      if (step.joins_as) {
        sockets_.Receive(at->second, Wire("CON|") + *step.joins_as + Wire("#"));
      } else {
        sockets_.PeerClose(at->second);
      }
    }
    // Order is left out of the comparison, since only the entries and their spelling are fixed
    // here.
    EXPECT_THAT(view_.user_list(), UnorderedElementsAreArray(c.listed));
  }
}

// Enough names to make the set grow several times between a join and its
// leave.
TEST_F(SharedNamesRoomTest, NamesHeldBeforeTheListGrewAreStillReleased) {
  // Two clients hold one name, so the screen has a single entry for them, in the later spelling
  // ALICE; that is why listed starts with two names for three people.
  const host::SlotIndex first = Join("alice");
  const host::SlotIndex sharer = Join("ALICE");
  std::vector<std::string> listed = {kHost, "ALICE"};
  for (int i = 0; i < 300; ++i) {
    listed.push_back("user" + std::to_string(i));
    Join(listed.back());
  }
  // The sharer joined before the 300 others, so its hold must still be found after all that
  // growth. With it gone the entry goes back to the spelling of alice, who is still there.
  sockets_.PeerClose(sharer);
  listed[1] = "alice";
  EXPECT_THAT(view_.user_list(), UnorderedElementsAreArray(listed));
  // The last holder leaves, and only now does the entry itself go.
  sockets_.PeerClose(first);
  listed.erase(listed.begin() + 1);
  EXPECT_THAT(view_.user_list(), UnorderedElementsAreArray(listed));
}

// A second join renames: the old name leaves before the new one enters, so
// every client's list follows.
TEST_F(RoomTest, SecondJoinIsARenameWithTheOldNamesLeave) {
  const host::SlotIndex alice = Join("alice");
  const host::SlotIndex bob = Join("bob");
  Forget();
  sockets_.Receive(alice, Wire("CON|alicia#"));
  EXPECT_EQ(sockets_.SentTo(bob), Wire("LEA|alice#ENT|alicia#"));
  // The renamed client is told of its own leave and enter like the others, then gets a fresh list
  // as any newcomer does. It keeps slot 1, so alicia still stands before bob.
  EXPECT_EQ(sockets_.SentTo(alice),
            Wire("LEA|alice#ENT|alicia#LST|host\r\nalicia\r\nbob#"));
  // The order of the events on the screen is left open here; the order of leave and enter is
  // checked on the wire above.
  EXPECT_THAT(view_.events(),
              UnorderedElementsAre(RoomEvent::Left("alice"),
                                   RoomEvent::UserListRemove("alice"),
                                   RoomEvent::Joined("alicia"),
                                   RoomEvent::UserListAdd("alicia")));

  // A rename is judged like a join, its own name apart.
  Forget();
  // The new name differs from the client's own only in case. It would count as taken if the
  // client's present name were held against it, yet the rename goes through.
  sockets_.Receive(alice, Wire("CON|ALICIA#"));
  EXPECT_EQ(sockets_.SentTo(bob), Wire("LEA|alicia#ENT|ALICIA#"));
  // bob holds this name apart from case, so the rename is refused. A refusal closes the connection
  // even of a client that had already joined, and ALICIA goes off the list with it.
  sockets_.Receive(alice, Wire("CON|BOB#"));
  EXPECT_EQ(sockets_.State(alice), host::SocketState::kClosed);
  EXPECT_EQ(view_.user_list(), (std::vector<std::string>{kHost, "bob"}));
}

}  // namespace
}  // namespace oxli::testing
