#include "ui/join_checks.h"

#include <gtest/gtest.h>

#include <string>

namespace oxli::ui {
namespace {

// The server is the join's own; the nickname and the port go through the
// start's checks, whose table holds every text they take or refuse, so here
// a row per field they answer for. Framing bytes are typed raw on purpose.
TEST(JoinChecksTest, CleansAndChecksLikeAStart) {
  const struct {
    const char* server;
    const char* port;
    const char* nickname;
    const char* problem;  // nullptr: none
    JoinField field;
    bool select_all;
    const char* clean_server;
    const char* clean_nickname;
  } kCases[] = {
      {" example.org ", " 4801 ",
       " \x02"
       "ada\x04 ",
       nullptr, JoinField::kServer, false, "example.org", "ada"},
      {"[::1]", "4800", "ada", nullptr, JoinField::kServer, false, "::1",
       "ada"},
      {"   ", "4800", "ada", "Please enter a server", JoinField::kServer, false,
       "", "ada"},
      {"h", "4800", " \x02 ", "Please enter a nickname", JoinField::kNickname,
       false, "h", ""},
      {"h", "48a0", "ada", "Invalid port! Port must be numeric",
       JoinField::kPort, true, "h", "ada"},
  };
  for (const auto& row : kCases) {
    const JoinCheck check = CheckJoin(row.server, row.port, row.nickname);
    EXPECT_EQ(check.server, row.clean_server) << row.server;
    EXPECT_EQ(check.nickname, row.clean_nickname) << row.server;
    if (row.problem == nullptr) {
      EXPECT_FALSE(check.problem) << row.server;
      continue;
    }
    ASSERT_TRUE(check.problem) << row.server;
    EXPECT_EQ(check.problem->message, row.problem);
    EXPECT_EQ(check.problem->field, row.field) << row.problem;
    EXPECT_EQ(check.problem->select_all, row.select_all) << row.problem;
  }
}

TEST(JoinChecksTest, ADestinationKeepsThePort) {
  const JoinCheck check = CheckJoin("::1", "0042", "ada");
  EXPECT_EQ(check.destination.host, "::1");
  EXPECT_EQ(check.destination.port, 42);
}

}  // namespace
}  // namespace oxli::ui
