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

// One client (by its number in the case) joins under a name, leaves, or
// only connects. A client connects at its first step.
struct Step {
  int client;
  std::optional<std::string> joins_as;
  bool leaves = false;
};

Step JoinAs(int client, std::string name) { return {client, std::move(name)}; }
Step Leave(int client) { return {client, std::nullopt, true}; }
Step Arrive(int client) { return {client, std::nullopt}; }

class UserListTest : public RoomTest {
 protected:
  // Restarts the room, then takes the steps; returns each client's slot.
  std::map<int, host::SlotIndex> Play(const std::vector<Step>& steps) {
    room_.Shutdown();
    EXPECT_FALSE(room_.Start(4800, kHost));
    view_.user_list() = {kHost};
    std::map<int, host::SlotIndex> slots;
    for (const Step& step : steps) {
      auto [at, is_new] = slots.try_emplace(step.client, 0);
      if (is_new) at->second = sockets_.Connect();
      if (step.joins_as) {
        sockets_.Receive(at->second, Wire("CON|") + *step.joins_as + Wire("#"));
      } else if (step.leaves) {
        sockets_.PeerClose(at->second);
      }
    }
    return slots;
  }
};

TEST_F(UserListTest, HoldsOneEntryPerPresentNameInItsLatestSpelling) {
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
      {"host's name taken in another case", {JoinAs(1, "HOST")}, {"HOST"}},
      {"host's entry outlives a holder of its name",
       {JoinAs(1, "HOST"), Leave(1)},
       {"host"}},
      {"host's name in the same spelling",
       {JoinAs(1, "host"), Leave(1)},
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
       {JoinAs(1, "alice"), Leave(2)},
       {"host", "alice"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Play(c.steps);
    EXPECT_THAT(view_.user_list(), UnorderedElementsAreArray(c.listed));
  }
}

// Enough names to make the set grow several times between a join and its
// leave.
TEST_F(UserListTest, NamesHeldBeforeTheListGrewAreStillReleased) {
  const host::SlotIndex first = Join("alice");
  const host::SlotIndex sharer = Join("ALICE");
  std::vector<std::string> listed = {kHost, "ALICE"};
  for (int i = 0; i < 300; ++i) {
    listed.push_back("user" + std::to_string(i));
    Join(listed.back());
  }
  sockets_.PeerClose(sharer);
  listed[1] = "alice";
  EXPECT_THAT(view_.user_list(), UnorderedElementsAreArray(listed));
  sockets_.PeerClose(first);
  listed.erase(listed.begin() + 1);
  EXPECT_THAT(view_.user_list(), UnorderedElementsAreArray(listed));
}

// Each newcomer is sent the list as the table stands after its join, however
// the joins and leaves before it went.
TEST_F(UserListTest, NewcomerGetsTheListOfTheTableAsItStands) {
  const struct {
    const char* name;
    std::vector<Step> steps;  // the last one is the newcomer's join
    std::string sent;
  } kCases[] = {
      {"joins in slot order",
       {JoinAs(1, "a"), JoinAs(2, "b"), JoinAs(3, "c")},
       "LST|host\r\na\r\nb\r\nc#"},
      {"newcomer in a slot a leave freed",
       {JoinAs(1, "a"), JoinAs(2, "b"), JoinAs(3, "c"), Leave(2),
        JoinAs(4, "d")},
       "LST|host\r\na\r\nd\r\nc#"},
      {"a leave below a newcomer that was waiting",
       {JoinAs(1, "a"), JoinAs(2, "b"), Arrive(3), Leave(2), JoinAs(3, "c")},
       "LST|host\r\na\r\nc#"},
      {"a leave above the newcomer",
       {JoinAs(1, "a"), JoinAs(2, "b"), Leave(2), JoinAs(3, "c")},
       "LST|host\r\na\r\nc#"},
      {"a second join respells in place",
       {JoinAs(1, "a"), JoinAs(2, "b"), JoinAs(1, "z"), JoinAs(3, "c")},
       "LST|host\r\nz\r\nb\r\nc#"},
      {"a second join in the newest slot",
       {JoinAs(1, "a"), JoinAs(2, "b"), JoinAs(2, "y")},
       "LST|host\r\na\r\ny#"},
      {"an empty name is left out",
       {JoinAs(1, "a"), JoinAs(2, ""), JoinAs(3, "c")},
       "LST|host\r\na\r\nc#"},
      {"an empty name taken back",
       {JoinAs(1, "a"), JoinAs(2, ""), JoinAs(2, "b")},
       "LST|host\r\na\r\nb#"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::map<int, host::SlotIndex> slots = Play(c.steps);
    EXPECT_THAT(sockets_.SentTo(slots.at(c.steps.back().client)),
                ::testing::EndsWith(Wire(c.sent)));
  }
}

TEST_F(RoomTest, SecondJoinAnnouncesTheNewNameAndNoLeave) {
  const host::SlotIndex alice = Join("alice");
  const host::SlotIndex bob = Join("bob");
  Forget();
  sockets_.Receive(alice, Wire("CON|alicia#"));
  EXPECT_EQ(sockets_.SentTo(bob), Wire("ENT|alicia#"));
  EXPECT_EQ(sockets_.SentTo(alice),
            Wire("ENT|alicia#LST|host\r\nalicia\r\nbob#"));
  EXPECT_THAT(view_.events(),
              UnorderedElementsAre(RoomEvent::Joined("alicia"),
                                   RoomEvent::UserListRemove("alice"),
                                   RoomEvent::UserListAdd("alicia")));
}

}  // namespace
}  // namespace oxli::testing
