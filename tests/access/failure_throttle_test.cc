/*
 * Tests the failure throttle on a clock that moves only when a test moves it, so minute-long waits
 * take no real time. The fixture hands the throttle a function that reads now_, and FailTimes
 * reports failures while stepping that clock. The last test checks AddressBlock, which gives the
 * text that per-address limits count by.
 */
#include "host/access/failure_throttle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "host/access/address_block.h"

namespace oxli::host::access {
namespace {

using namespace std::chrono_literals;

class FailureThrottleTest : public ::testing::Test {
 protected:
  // The clock also moves after the last failure, so five failures a second apart leave it one
  // second past the fifth.
  void FailTimes(const std::string& address, int times,
                 FailureThrottle::Clock::duration apart = 1s) {
    for (int i = 0; i < times; ++i) {
      throttle_.Failed(address);
      now_ += apart;
    }
  }

  FailureThrottle::Clock::time_point now_{};
  FailureThrottle throttle_{[this] { return now_; }};
};

TEST_F(FailureThrottleTest, FiveFailuresWithinAMinuteMakeTheAddressWait) {
  FailTimes("192.0.2.1", 4);
  EXPECT_FALSE(throttle_.Waiting("192.0.2.1"));
  throttle_.Failed("192.0.2.1");
  EXPECT_TRUE(throttle_.Waiting("192.0.2.1"));
  EXPECT_FALSE(throttle_.Waiting("192.0.2.2"));
  // The fifth failure came at 4 s. The address still waits at 63 s and is free at 64 s, so the
  // wait ends exactly one minute after that failure.
  now_ += 59s;
  EXPECT_TRUE(throttle_.Waiting("192.0.2.1"));
  now_ += 1s;
  EXPECT_FALSE(throttle_.Waiting("192.0.2.1"));
  // The count starts again after the wait.
  FailTimes("192.0.2.1", 4);
  EXPECT_FALSE(throttle_.Waiting("192.0.2.1"));
}

TEST_F(FailureThrottleTest, FailuresOlderThanAMinuteDoNotCount) {
  // At 15 s apart, the fifth failure comes 60 s after the first, which has then just stopped
  // counting. At 14 s apart, five failures span only 56 s.
  FailTimes("192.0.2.1", 10, 15s);
  EXPECT_FALSE(throttle_.Waiting("192.0.2.1"));
  FailTimes("192.0.2.1", 5, 14s);
  EXPECT_TRUE(throttle_.Waiting("192.0.2.1"));
}

TEST_F(FailureThrottleTest, ASuccessForgetsEarlierFailures) {
  FailTimes("192.0.2.1", 4);
  throttle_.Succeeded("192.0.2.1");
  // Without the success in between, these would make eight failures within eight seconds.
  FailTimes("192.0.2.1", 4);
  EXPECT_FALSE(throttle_.Waiting("192.0.2.1"));
}

TEST_F(FailureThrottleTest, CountsIpv6ByItsSlash64AndIpv4ByItself) {
  // Neither address fails five times by itself; only 3 + 2 within the shared /64 reaches the
  // limit.
  FailTimes("2001:db8:1:2::1", 3);
  FailTimes("2001:db8:1:2:ffff::9", 2);
  EXPECT_TRUE(throttle_.Waiting("2001:db8:1:2::77"));
  EXPECT_FALSE(throttle_.Waiting("2001:db8:1:3::1"));

  FailTimes("::ffff:198.51.100.7", 3);
  FailTimes("198.51.100.7", 2);
  EXPECT_TRUE(throttle_.Waiting("198.51.100.7"));
  EXPECT_FALSE(throttle_.Waiting("198.51.100.8"));
}

TEST_F(FailureThrottleTest, ForgetsAddressesWhoseFailuresArePast) {
  // Gives 1000 different addresses one failure each. Only about the last 60 are younger than a
  // minute at the end, so a bound of 200 leaves room for entries that are dropped a little late.
  for (int i = 0; i < 1000; ++i) {
    throttle_.Failed("10.0." + std::to_string(i / 250) + "." +
                     std::to_string(i % 250));
    now_ += 1s;
  }
  EXPECT_LT(throttle_.remembered(), 200u);
}

TEST(AddressBlockTest, NamesWhatPerAddressLimitsCount) {
  struct Case {
    const char* address;
    const char* block;
  };
  const Case cases[] = {
      {"192.0.2.1", "192.0.2.1"},
      {"::ffff:192.0.2.1", "192.0.2.1"},
      {"2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64"},
      {"2001:DB8:1:2::", "2001:db8:1:2::/64"},
      {"::1", "::/64"},
      {"not an address", "not an address"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AddressBlock(c.address), c.block) << c.address;
  }
}

}  // namespace
}  // namespace oxli::host::access
