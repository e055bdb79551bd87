// The words a person reads for each failure of the network they are likely
// to meet, from the error codes Asio hands over.
#include "client/failure_text.h"

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>
#include <string>
#include <system_error>

namespace oxli::client {
namespace {

namespace asio_error = boost::asio::error;

// As the client hands them on: Boost's codes made standard ones.
std::error_code FromAsio(const boost::system::error_code& error) {
  // The conversion is implicit and keeps the error's category. That matters because Asio reports
  // failed name lookups in a category of its own, where a number alone could be mistaken for a
  // system error.
  return error;
}

// Each row checks both the words and whether the failure counts as a name lookup, since that
// second answer decides how the full sentence begins. Only the four lookup errors do. Words are
// compared exactly, without a capital or full stop, because they are placed after a colon.
TEST(FailureTextTest, CommonFailuresReadInPlainWords) {
  const struct {
    const char* name;
    std::error_code error;
    std::string reason;
    bool name_lookup;
  } kCases[] = {
      {"unknown name", FromAsio(asio_error::host_not_found), "no such name",
       true},
      {"name servers unsure or away",
       FromAsio(asio_error::host_not_found_try_again),
       "no such name, or the name servers cannot be reached", true},
      {"name without address", FromAsio(asio_error::no_data),
       "the name has no address", true},
      {"name servers failed", FromAsio(asio_error::no_recovery),
       "the name servers failed to answer", true},
      {"refused", FromAsio(asio_error::connection_refused),
       "nothing is listening on that port", false},
      {"timed out", FromAsio(asio_error::timed_out), "no answer in time",
       false},
      {"network unreachable", FromAsio(asio_error::network_unreachable),
       "that network cannot be reached from here", false},
      {"machine unreachable", FromAsio(asio_error::host_unreachable),
       "that machine cannot be reached", false},
      {"reset", FromAsio(asio_error::connection_reset),
       "the host broke off the connection", false},
      {"address in use", FromAsio(asio_error::address_in_use),
       "another program is already using that port", false},
      {"address elsewhere",
       std::make_error_code(std::errc::address_not_available),
       "that address is not one of this machine's", false},
      {"permission denied", FromAsio(asio_error::access_denied),
       "not permitted", false},
      {"descriptors used up", FromAsio(asio_error::no_descriptors),
       "too many connections open at once", false},
      // Without words of our own, the system's text stays.
      {"anything else", std::make_error_code(std::errc::protocol_error),
       std::make_error_code(std::errc::protocol_error).message(), false},
  };
  for (const auto& row : kCases) {
    // The row's name is printed on failure, and EXPECT lets the remaining rows run.
    EXPECT_EQ(PlainReason(row.error), row.reason) << row.name;
    EXPECT_EQ(IsNameLookupFailure(row.error), row.name_lookup) << row.name;
  }
}

TEST(FailureTextTest, ANameNotFoundNamesTheHostAnyOtherFailureTheAddress) {
  // A name that was not found has no address to connect to, so the port is left out: 4800 does not
  // appear in the text.
  EXPECT_EQ(ConnectFailureText({"chat.example", 4800},
                               FromAsio(asio_error::host_not_found)),
            "Could not find chat.example: no such name");
  // Here the lookup was not at fault, so the whole destination is shown, with the IPv6 address in
  // brackets before port 42.
  EXPECT_EQ(
      ConnectFailureText({"::1", 42}, FromAsio(asio_error::connection_refused)),
      "Could not connect to [::1]:42: nothing is listening on that port");
}

}  // namespace
}  // namespace oxli::client
