#include "client/failure_text.h"

#include <array>
#include <boost/asio/error.hpp>
#include <string_view>
#include <utility>

namespace oxli::client {
namespace {

namespace asio_error = boost::asio::error;
using boost::system::error_code;

// The resolver's errors live in Asio's own categories, which only Boost's
// error_code compares; a std::error_code made from one converts back.
bool Is(const std::error_code& error, const error_code& known) {
  return error_code(error) == known;
}

struct NameLookupReason {
  error_code error;
  std::string_view text;
};

const std::array<NameLookupReason, 4>& NameLookupReasons() {
  static const std::array<NameLookupReason, 4> kReasons{{
      {asio_error::host_not_found, "no such name"},
      // The resolver says this both when the name servers cannot be reached
      // and when they did not answer for sure.
      {asio_error::host_not_found_try_again,
       "no such name, or the name servers cannot be reached"},
      {asio_error::no_data, "the name has no address"},
      {asio_error::no_recovery, "the name servers failed to answer"},
  }};
  return kReasons;
}

// The connection's errors as the joining side meets them; the host's
// listening meets only the last few.
constexpr std::array<std::pair<std::errc, std::string_view>, 14> kReasons{{
    {std::errc::connection_refused, "nothing is listening on that port"},
    {std::errc::timed_out, "no answer in time"},
    {std::errc::network_unreachable,
     "that network cannot be reached from here"},
    {std::errc::host_unreachable, "that machine cannot be reached"},
    {std::errc::network_down, "this machine's network is down"},
    {std::errc::connection_reset, "the host broke off the connection"},
    {std::errc::connection_aborted, "the connection was broken off"},
    {std::errc::broken_pipe, "the host closed the connection"},
    {std::errc::address_in_use, "another program is already using that port"},
    {std::errc::address_not_available,
     "that address is not one of this machine's"},
    {std::errc::address_family_not_supported,
     "this machine does not support that kind of address"},
    {std::errc::permission_denied, "not permitted"},
    {std::errc::too_many_files_open, "too many connections open at once"},
    {std::errc::too_many_files_open_in_system,
     "too many connections open on this machine"},
}};

}  // namespace

bool IsNameLookupFailure(const std::error_code& error) {
  for (const NameLookupReason& reason : NameLookupReasons()) {
    if (Is(error, reason.error)) return true;
  }
  return false;
}

std::string PlainReason(const std::error_code& error) {
  for (const NameLookupReason& reason : NameLookupReasons()) {
    if (Is(error, reason.error)) return std::string(reason.text);
  }
  for (const auto& [condition, text] : kReasons) {
    if (error == condition) return std::string(text);
  }
  return error.message();
}

std::string ConnectFailureText(const Destination& where,
                               const std::error_code& error) {
  if (IsNameLookupFailure(error))
    return "Could not find " + where.host + ": " + PlainReason(error);
  return "Could not connect to " + where.Display() + ": " + PlainReason(error);
}

}  // namespace oxli::client
