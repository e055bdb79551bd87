// How a typed HOST[:PORT] is read, and how a destination is shown.
#include "client/destination.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace oxli::client {
namespace {

// More than one colon without brackets means a bare IPv6 address, so "fe80::1:2" has no port even
// though it ends like one. "host:" gives an empty port text, which differs from no port at all,
// and an empty host is refused in each form.
TEST(DestinationTest, SplitsHostAndPortAsTyped) {
  const struct {
    const char* typed;
    std::optional<HostAndPort> split;
  } kCases[] = {
      {"example.org", HostAndPort{"example.org", std::nullopt}},
      {"example.org:4801", HostAndPort{"example.org", "4801"}},
      {"10.0.0.1:4800", HostAndPort{"10.0.0.1", "4800"}},
      {"10.0.0.1", HostAndPort{"10.0.0.1", std::nullopt}},
      {"[::1]:4800", HostAndPort{"::1", "4800"}},
      {"[::1]", HostAndPort{"::1", std::nullopt}},
      {"::1", HostAndPort{"::1", std::nullopt}},
      {"fe80::1:2", HostAndPort{"fe80::1:2", std::nullopt}},
      {"host:", HostAndPort{"host", ""}},
      {"", std::nullopt},
      {":4800", std::nullopt},
      {"[::1", std::nullopt},
      {"[::1]4800", std::nullopt},
      {"[]:4800", std::nullopt},
  };
  for (const auto& row : kCases) {
    const std::optional<HostAndPort> split = SplitHostAndPort(row.typed);
    // Stops here on a mismatch, because the lines below read the values of both optionals.
    ASSERT_EQ(split.has_value(), row.split.has_value()) << row.typed;
    // Both are empty at this point, so a refused input has nothing more to compare.
    if (!split) continue;
    EXPECT_EQ(split->host, row.split->host) << row.typed;
    EXPECT_EQ(split->port_text, row.split->port_text) << row.typed;
  }
}

TEST(DestinationTest, ShowsAnIPv6AddressInBrackets) {
  // The brackets keep the address's own colons apart from the one before the port; names and IPv4
  // addresses need none.
  EXPECT_EQ((Destination{"::1", 4800}).Display(), "[::1]:4800");
  EXPECT_EQ((Destination{"10.0.0.1", 80}).Display(), "10.0.0.1:80");
  EXPECT_EQ((Destination{"example.org", 4800}).Display(), "example.org:4800");
}

}  // namespace
}  // namespace oxli::client
