// What one address may hold of the port: the keys connections are counted
// under, the caps, and the rate of new connections.
#include "host/net/address_limits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace oxli::host {
namespace {

using boost::asio::ip::make_address;
using Clock = AddressLimits::Clock;

// Zero leaves a cap off: Caps(0, 3) limits only the rate and Caps(1, 0) only the connections held.
// The HTTP cap is one in both.
RoomLimits Caps(int per_address, int per_minute) {
  RoomLimits limits = RoomLimits::None();
  limits.max_per_address = per_address;
  limits.max_connects_per_minute = per_minute;
  limits.max_http_per_address = 1;
  return limits;
}

TEST(AddressLimitsTest, IPv6PeersCountByTheirSlash64AndIPv4ByAddress) {
  AddressLimits limits(Caps(1, 0));
  const Clock::time_point now = Clock::now();
  ConnectionRefusal refusal{};
  const struct {
    const char* address;
    bool admitted;
  } kCases[] = {
      {"2001:db8:1:2::1", true},
      // The same /64: one machine.
      {"2001:db8:1:2:ffff::9", false},
      {"2001:db8:1:3::1", true},
      {"127.0.0.2", true},
      {"::ffff:127.0.0.2", false},
      {"127.0.0.3", true},
  };
  // A ticket holds its place for as long as it lives, so they are all kept; otherwise the second
  // address of a pair would find the place free again.
  std::vector<AddressLimits::Ticket> held;
  for (const auto& c : kCases) {
    AddressLimits::Ticket ticket =
        limits.Admit(make_address(c.address), now, refusal);
    EXPECT_EQ(ticket.count() != nullptr, c.admitted) << c.address;
    // The reason is read only after a refusal, which shows as a ticket whose count() is null.
    if (!c.admitted) {
      EXPECT_EQ(refusal, ConnectionRefusal::kTooManyFromAddress) << c.address;
    }
    held.push_back(std::move(ticket));
  }
  EXPECT_EQ(AddressLimits::KeyText(make_address("2001:db8:1:2:ffff::9")),
            "2001:db8:1:2::/64");
  EXPECT_EQ(AddressLimits::KeyText(make_address("::ffff:127.0.0.2")),
            "127.0.0.2");
  // A connection that goes gives its place back.
  held.front() = AddressLimits::Ticket();
  EXPECT_NE(limits.Admit(make_address("2001:db8:1:2::7"), now, refusal).count(),
            nullptr);
}

TEST(AddressLimitsTest, NewConnectionsPastTheRateWaitForTheNextMinute) {
  AddressLimits limits(Caps(0, 3));
  const Clock::time_point start = Clock::now();
  ConnectionRefusal refusal{};
  const auto address = make_address("127.0.0.2");
  // These tickets die at once, yet they still use up the minute's three: the rate counts arrivals,
  // not connections held. The next attempt is refused at 59 seconds and admitted at 60.
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(limits.Admit(address, start, refusal).count(), nullptr);
  }
  EXPECT_EQ(
      limits.Admit(address, start + std::chrono::seconds(59), refusal).count(),
      nullptr);
  EXPECT_EQ(refusal, ConnectionRefusal::kConnectingTooOften);
  // Another address has a count of its own, so it gets in while the first is held off.
  EXPECT_NE(limits.Admit(make_address("127.0.0.3"), start, refusal).count(),
            nullptr);
  EXPECT_NE(
      limits.Admit(address, start + std::chrono::seconds(60), refusal).count(),
      nullptr);
}

TEST(AddressLimitsTest, HttpConnectionsHaveTheirOwnCapPerAddress) {
  AddressLimits limits(Caps(0, 0));
  ConnectionRefusal refusal{};
  const auto now = Clock::now();
  // Both connections are admitted, as no general cap is set; only the second one's move to HTTP is
  // refused.
  const AddressLimits::Ticket page =
      limits.Admit(make_address("127.0.0.2"), now, refusal);
  const AddressLimits::Ticket second =
      limits.Admit(make_address("127.0.0.2"), now, refusal);
  EXPECT_TRUE(limits.AdmitHttp(page));
  EXPECT_FALSE(limits.AdmitHttp(second));
  // Gives back the HTTP place alone. The first ticket is still alive, so its connection goes on
  // being counted.
  AddressLimits::ReleaseHttp(page);
  EXPECT_TRUE(limits.AdmitHttp(second));
}

}  // namespace
}  // namespace oxli::host
