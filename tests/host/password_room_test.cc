// A password room in the whole host on loopback: the password checked beside
// the room, and invites with the clock that ends them moved by hand.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>

#include "host/access/room_password.h"
#include "host/chat_host.h"
#include "protocol/extension.h"
#include "tests/host/waiting_room_view.h"
#include "tests/support/loopback_client.h"
#include "tests/support/wire_notation.h"

namespace oxli::testing {
namespace {

using std::chrono::hours;
using std::chrono::system_clock;

std::string JoinWithInvite(const std::string& name, const std::string& token) {
  return Wire("CON|" + name + "|oxli/1|invite=" + token + "#");
}

class PasswordRoomHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.UsePassword(host::access::RoomPassword::FromText("pw"),
                      [this] { return now_.load(); });
    port_ = ListenOnUnusedPort([this](std::uint16_t port) {
      return !host_.StartListening(port, "host");
    });
    ASSERT_NE(port_, 0);
  }

  // What a client with the invite is sent until the host closes it, or
  // until its user list when it joins.
  std::string TryInvite(const std::string& name, const std::string& token) {
    LoopbackClient client(port_);
    client.Send(JoinWithInvite(name, token));
    const std::string seen = client.ReadUntil(Wire("LST|"));
    if (seen.find(Wire("LST|")) != std::string::npos) return "joined";
    return seen.substr(seen.find(Wire("BYE|")));
  }

  std::atomic<system_clock::time_point> now_{system_clock::now()};
  WaitingRoomView view_;
  host::ChatHost host_{view_, host::RoomLimits::None()};
  std::uint16_t port_ = 0;
};

// An invite admits until the hour it ends, and not from then on; the list
// forgets it then.
TEST_F(PasswordRoomHostTest, AnInviteEndsWhenItsTimeIsUp) {
  const std::optional<host::access::Invites::Made> made =
      host_.MakeInvite({.uses = 3, .life = hours(2)});
  ASSERT_TRUE(made);
  EXPECT_EQ(made->expires, now_.load() + hours(2));

  now_ = now_.load() + hours(2) - std::chrono::seconds(1);
  EXPECT_EQ(TryInvite("ada", made->token), "joined");
  ASSERT_EQ(host_.ListInvites().size(), 1u);
  EXPECT_EQ(host_.ListInvites()[0].uses_left, 2);

  now_ = now_.load() + std::chrono::seconds(1);
  EXPECT_EQ(TryInvite("bob", made->token),
            Wire("BYE|password|That invite is used up, expired or unknown.#"));
  EXPECT_TRUE(host_.ListInvites().empty());
  EXPECT_FALSE(host_.RevokeInvite(made->id));
}

// The password's check runs on the gate's worker while the room goes on:
// a right one joins, a wrong one beside it is refused.
TEST_F(PasswordRoomHostTest, PasswordsAreCheckedBesideTheRoom) {
  LoopbackClient right(port_);
  LoopbackClient wrong(port_);
  wrong.Send(Wire("CON|eve|oxli/1|password=nope#"));
  right.Send(Wire("CON|ada|oxli/1|password=pw#"));
  const std::string joined = right.ReadUntil(Wire("LST|host\r\nada#"));
  EXPECT_TRUE(joined.ends_with(Wire("ENT|ada#LST|host\r\nada#"))) << joined;
  const std::optional<std::string> refused = wrong.ReadToEnd();
  ASSERT_TRUE(refused);
  EXPECT_TRUE(refused->ends_with(Wire("BYE|password|Wrong password.#")))
      << *refused;
}

// Without a password, there are no invites to make.
TEST(OpenRoomInvites, NoneAreMade) {
  WaitingRoomView view;
  host::ChatHost host(view, host::RoomLimits::None());
  EXPECT_FALSE(host.HasPassword());
  EXPECT_FALSE(host.MakeInvite({}));
  EXPECT_TRUE(host.ListInvites().empty());
}

}  // namespace
}  // namespace oxli::testing
