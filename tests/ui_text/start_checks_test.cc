#include "ui/start_checks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <system_error>

namespace oxli::ui {
namespace {

// Spelled out here rather than taken from the code under test, so a changed wording makes the
// table fail.
constexpr const char* kNoNickname = "Please enter a nickname";
constexpr const char* kNoPort = "Please enter a port";
constexpr const char* kNotNumeric = "Invalid port! Port must be numeric";
constexpr const char* kOutOfRange =
    "Invalid port! Port must be between 1 and 65535";

// The nickname is judged before the port: the row with only framing bytes and port "x" reports the
// missing nickname alone. Cleaning also trims spaces that stood next to a framing byte, so " \x02
// a b \x04 " becomes "a b", with its inner space kept. Tabs are not trimmed, neither in "\thost"
// nor in "\t80", which therefore counts as not numeric.
TEST(CheckStartTest, CleansBothTextsAndNamesTheFirstProblem) {
  const struct {
    std::string nickname_text;
    std::string port_text;
    std::string nickname;      // cleaned
    std::string cleaned_port;  // trimmed
    // Compared only in rows without a problem; the 0 in the others is a filler. Leading zeros do
    // not count, so "0000000080" gives 80. Digits too large for the type must be out of range and
    // not wrap: 65536 would become 0 in 16 bits, and 2^64 + 80 would become 80 in 64 bits.
    std::uint16_t port;        // when there is no problem
    const char* problem;       // nullptr: none
    StartField field;
    // True for a port that was typed but is wrong, so it can be typed over; false for an empty
    // field, which has nothing to select.
    bool select_all;
  } kCases[] = {
      // Framing bytes in a typed nickname are raw on purpose.
      {"host", "4800", "host", "4800", 4800, nullptr, {}, false},
      {"  host  ", " 4800 ", "host", "4800", 4800, nullptr, {}, false},
      {"\x02ho\x04st\x02", "4800", "host", "4800", 4800, nullptr, {}, false},
      {" \x02 a b \x04 ", "4800", "a b", "4800", 4800, nullptr, {}, false},
      {"\thost", "4800", "\thost", "4800", 4800, nullptr, {}, false},
      {"host", "04800", "host", "04800", 4800, nullptr, {}, false},
      {"host", "0000000080", "host", "0000000080", 80, nullptr, {}, false},
      {"host", "1", "host", "1", 1, nullptr, {}, false},
      {"host", "65535", "host", "65535", 65535, nullptr, {}, false},
      {"host", "32768", "host", "32768", 32768, nullptr, {}, false},

      {"", "4800", "", "4800", 0, kNoNickname, StartField::kNickname, false},
      {"   ", "4800", "", "4800", 0, kNoNickname, StartField::kNickname, false},
      {"\x02\x04", "x", "", "x", 0, kNoNickname, StartField::kNickname, false},
      {"", "", "", "", 0, kNoNickname, StartField::kNickname, false},

      {"host", "", "host", "", 0, kNoPort, StartField::kPort, false},
      {"host", "   ", "host", "", 0, kNoPort, StartField::kPort, false},

      {"host", "+80", "host", "+80", 0, kNotNumeric, StartField::kPort, true},
      {"host", "-1", "host", "-1", 0, kNotNumeric, StartField::kPort, true},
      {"host", "8 0", "host", "8 0", 0, kNotNumeric, StartField::kPort, true},
      {"host", "4.8", "host", "4.8", 0, kNotNumeric, StartField::kPort, true},
      {"host", "0x50", "host", "0x50", 0, kNotNumeric, StartField::kPort, true},
      {"host", "80a", "host", "80a", 0, kNotNumeric, StartField::kPort, true},
      {"host", "\t80", "host", "\t80", 0, kNotNumeric, StartField::kPort, true},
      {"host", "\xD9\xA8\xD9\xA0", "host", "\xD9\xA8\xD9\xA0", 0, kNotNumeric,
       StartField::kPort, true},  // Arabic-Indic 80

      {"host", "0", "host", "0", 0, kOutOfRange, StartField::kPort, true},
      {"host", "00000", "host", "00000", 0, kOutOfRange, StartField::kPort,
       true},
      {"host", "65536", "host", "65536", 0, kOutOfRange, StartField::kPort,
       true},
      {"host", "99999", "host", "99999", 0, kOutOfRange, StartField::kPort,
       true},
      {"host", "123456", "host", "123456", 0, kOutOfRange, StartField::kPort,
       true},
      {"host", "18446744073709551696", "host", "18446744073709551696", 0,
       kOutOfRange, StartField::kPort, true},  // 2^64 + 80
  };
  for (const auto& c : kCases) {
    // The typed texts are put in the trace because many rows share the same problem, and a failure
    // would not tell them apart.
    SCOPED_TRACE("nickname '" + c.nickname_text + "', port '" + c.port_text +
                 "'");
    const StartCheck check = CheckStart(c.nickname_text, c.port_text);
    EXPECT_EQ(check.nickname, c.nickname);
    // The trimmed port text is expected even in rows with a problem.
    EXPECT_EQ(check.port_text, c.cleaned_port);
    if (c.problem == nullptr) {
      EXPECT_FALSE(check.problem.has_value());
      EXPECT_EQ(check.port, c.port);
      continue;
    }
    // ASSERT rather than EXPECT, since the lines below dereference the problem.
    ASSERT_TRUE(check.problem.has_value());
    EXPECT_EQ(check.problem->message, c.problem);
    EXPECT_EQ(check.problem->field, c.field);
    EXPECT_EQ(check.problem->select_all, c.select_all);
  }
}

TEST(StartTextsTest, ShowThePortAsTyped) {
  // The port is passed as text here, so "04800" keeps its leading zero; the browser line takes a
  // number and cannot show one.
  EXPECT_EQ(StartLineText("192.0.2.1", "04800"),
            "> Server started on local IP (192.0.2.1:04800).");
  EXPECT_EQ(BrowsersLineText("192.0.2.1", 4800),
            "> Browsers can join at http://192.0.2.1:4800/");
  // An IPv6 address needs brackets in a URL, or its colons would run into the one before the port.
  EXPECT_EQ(BrowsersLineText("::1", 4800),
            "> Browsers can join at http://[::1]:4800/");
  // The error code picks the explanation after the colon; the port is again shown as typed.
  EXPECT_EQ(ListenFailureMessage(
                "04800", std::make_error_code(std::errc::address_in_use)),
            "Could not listen on port 04800: another program is already "
            "using that port");
  EXPECT_EQ(ListenFailureMessage(
                "80", std::make_error_code(std::errc::permission_denied)),
            "Could not listen on port 80: not permitted (ports below 1024 "
            "need administrator rights)");
}

// With TLS on, the browsers' line gives both schemes and a line naming the
// certificate comes before what the room keeps; without it, nothing changes.
TEST(StartTextsTest, TlsAddsHttpsAndTheCertificateLine) {
  EXPECT_EQ(BrowsersLineText("::1", 4800, true),
            "> Browsers can join at http://[::1]:4800/ or https://[::1]:4800/");
  host::HistoryOptions history;
  history.events = 0;
  EXPECT_THAT(HostStartLines("192.0.2.1", "04800", 4800, history,
                             "TLS: certificate for vm, SHA-256 AB, valid "
                             "until 2037-01-01."),
              ::testing::ElementsAre(
                  "> Server started on local IP (192.0.2.1:04800).",
                  "> Browsers can join at http://192.0.2.1:4800/ or "
                  "https://192.0.2.1:4800/",
                  "> TLS: certificate for vm, SHA-256 AB, valid until "
                  "2037-01-01.",
                  "> The room keeps no history."));
  EXPECT_THAT(
      HostStartLines("192.0.2.1", "4800", 4800, history, std::nullopt),
      ::testing::ElementsAre("> Server started on local IP (192.0.2.1:4800).",
                             "> Browsers can join at http://192.0.2.1:4800/",
                             "> The room keeps no history."));
}

}  // namespace
}  // namespace oxli::ui
