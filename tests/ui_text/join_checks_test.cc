#include "ui/join_checks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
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

// An address with a scheme, or a pasted invite link, says whether to use
// TLS, may carry the port and an invite, and is written back without them.
TEST(JoinChecksTest, ReadsTlsAddressesAndInviteLinks) {
  const struct {
    const char* server;
    const char* clean_server;
    std::uint16_t port;  // the port box holds 4800
    bool tls;
    std::optional<std::string> invite;
  } kCases[] = {
      {"tls://example.org", "tls://example.org", 4800, true, std::nullopt},
      {" TLS://example.org:4801 ", "tls://example.org", 4801, true,
       std::nullopt},
      {"tls://[::1]:4802", "tls://::1", 4802, true, std::nullopt},
      {"https://room.example:4803/#invite=AbC-12_x", "tls://room.example", 4803,
       true, "AbC-12_x"},
      {"http://10.0.0.1:4804/#invite=tok", "10.0.0.1", 4804, false, "tok"},
      {"https://room.example/#invite=tok", "tls://room.example", 443, true,
       "tok"},
      {"https://room.example:4805/", "tls://room.example", 4805, true,
       std::nullopt},
  };
  for (const auto& row : kCases) {
    const JoinCheck check = CheckJoin(row.server, "4800", "ada");
    ASSERT_FALSE(check.problem) << row.server << ": " << check.problem->message;
    EXPECT_EQ(check.server, row.clean_server) << row.server;
    EXPECT_EQ(check.port_text, std::to_string(row.port)) << row.server;
    EXPECT_EQ(check.destination.port, row.port) << row.server;
    EXPECT_EQ(check.destination.tls, row.tls) << row.server;
    EXPECT_EQ(check.invite, row.invite) << row.server;
  }
  for (const char* refused : {"ftp://example.org", "tls://", "https://",
                              "tls://[::1", "https:///#invite=x"}) {
    const JoinCheck check = CheckJoin(refused, "4800", "ada");
    ASSERT_TRUE(check.problem) << refused;
    EXPECT_EQ(check.problem->field, JoinField::kServer) << refused;
  }
}

TEST(JoinChecksTest, ADestinationKeepsThePort) {
  const JoinCheck check = CheckJoin("::1", "0042", "ada");
  EXPECT_EQ(check.destination.host, "::1");
  EXPECT_EQ(check.destination.port, 42);
}

}  // namespace
}  // namespace oxli::ui
