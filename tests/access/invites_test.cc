#include "host/access/invites.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace oxli::host::access {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

class InvitesTest : public ::testing::Test {
 protected:
  Invites::Clock::time_point now_ = Invites::Clock::now();
  Invites invites_{[this] { return now_; }};
};

TEST_F(InvitesTest, AnInviteForTwoAdmitsTwiceThenNoMore) {
  const Invites::Made made = invites_.Make(2, 24h);
  // Asking takes no use.
  EXPECT_TRUE(invites_.Admits(made.token, "ada"));
  EXPECT_TRUE(invites_.Admits(made.token, "ada"));
  EXPECT_THAT(invites_.List(),
              ElementsAre(Invites::Listed{made.id, 2, made.expires}));
  EXPECT_TRUE(invites_.Consume(made.token, "ada"));
  EXPECT_THAT(invites_.List(),
              ElementsAre(Invites::Listed{made.id, 1, made.expires}));
  EXPECT_TRUE(invites_.Consume(made.token, "bob"));
  EXPECT_FALSE(invites_.Admits(made.token, "cy"));
  EXPECT_FALSE(invites_.Consume(made.token, "cy"));
  EXPECT_TRUE(invites_.Admits(made.token, "bob"));
  EXPECT_TRUE(invites_.List().empty());
}

// A client that reconnects presents its invite again: it comes back on the
// use it had, until the invite ends, and takes no other's.
TEST_F(InvitesTest, AHolderComesBackOnItsOwnUseUntilTheInviteEnds) {
  const Invites::Made made = invites_.Make(1, 2h);
  EXPECT_TRUE(invites_.Consume(made.token, "ada"));
  EXPECT_TRUE(invites_.Consume(made.token, "ada"));
  EXPECT_FALSE(invites_.Consume(made.token, "bob"));
  now_ += 2h;
  EXPECT_FALSE(invites_.Admits(made.token, "ada"));
  EXPECT_FALSE(invites_.Consume(made.token, "ada"));

  const Invites::Made revoked = invites_.Make(1, 2h);
  EXPECT_TRUE(invites_.Consume(revoked.token, "ada"));
  EXPECT_TRUE(invites_.Revoke(revoked.id));
  EXPECT_FALSE(invites_.Consume(revoked.token, "ada"));
}

TEST_F(InvitesTest, DefaultsToOneUseForADay) {
  const Invites::Made made = invites_.Make();
  EXPECT_EQ(made.uses, 1);
  EXPECT_EQ(made.expires, now_ + 24h);
  EXPECT_TRUE(invites_.Consume(made.token, "ada"));
  EXPECT_FALSE(invites_.Consume(made.token, "bob"));
}

TEST_F(InvitesTest, EndsAtItsExpiry) {
  const Invites::Made made = invites_.Make(5, 2h);
  now_ += 2h - 1s;
  EXPECT_TRUE(invites_.Consume(made.token, "ada"));
  now_ += 1s;
  EXPECT_FALSE(invites_.Consume(made.token, "bob"));
  EXPECT_TRUE(invites_.List().empty());
}

TEST_F(InvitesTest, RevokedByIdAdmitsNoMoreAndOthersStay) {
  const Invites::Made first = invites_.Make(3, 1h);
  const Invites::Made second = invites_.Make(3, 1h);
  EXPECT_NE(first.id, second.id);
  EXPECT_TRUE(invites_.Revoke(first.id));
  EXPECT_FALSE(invites_.Revoke(first.id));
  EXPECT_FALSE(invites_.Consume(first.token, "ada"));
  EXPECT_TRUE(invites_.Consume(second.token, "ada"));
  EXPECT_THAT(invites_.List(),
              ElementsAre(Invites::Listed{second.id, 2, second.expires}));
}

TEST_F(InvitesTest, TokensAre128RandomBitsInUrlSafeText) {
  std::set<std::string> tokens;
  for (int i = 0; i < 100; ++i) {
    const std::string token = invites_.Make().token;
    EXPECT_TRUE(std::regex_match(token, std::regex("[A-Za-z0-9_-]{22}")))
        << token;
    tokens.insert(token);
  }
  EXPECT_EQ(tokens.size(), 100u);
  EXPECT_FALSE(invites_.Consume("", "ada"));
  EXPECT_FALSE(invites_.Consume("AAAAAAAAAAAAAAAAAAAAAA", "ada"));
}

// Threads racing for the last uses: exactly as many admitted as there were
// uses.
TEST_F(InvitesTest, UsesAreTakenOnceUnderRacingConsumers) {
  const Invites::Made made = invites_.Make(50, 1h);
  std::atomic<int> admitted = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        const std::string holder = std::to_string(t) + "." + std::to_string(i);
        if (invites_.Consume(made.token, holder)) ++admitted;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(admitted.load(), 50);
}

TEST(InviteArgumentsTest, ReadsUsesAndHours) {
  struct Case {
    const char* arguments;
    std::optional<InviteRequest> request;
  };
  // The first number is uses, the second hours; a missing one defaults to 1 or 24. Blanks and tabs
  // may surround them. Zero, a sign, trailing letters, a third number or a value that is too large
  // refuses the whole text, rather than falling back to a default.
  const Case cases[] = {
      {"", InviteRequest{1, 24h}},
      {"  ", InviteRequest{1, 24h}},
      {"3", InviteRequest{3, 24h}},
      {"3 48", InviteRequest{3, 48h}},
      {" 10\t2 ", InviteRequest{10, 2h}},
      {"0", std::nullopt},
      {"1 0", std::nullopt},
      {"-1", std::nullopt},
      {"two", std::nullopt},
      {"3x", std::nullopt},
      {"1 2 3", std::nullopt},
      {"99999999999", std::nullopt},
      {"10001", std::nullopt},
      {"1 8785", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseInviteArguments(c.arguments), c.request) << c.arguments;
  }
}

}  // namespace
}  // namespace oxli::host::access
