#include "client/room_address.h"

#include <cctype>

#include "client/destination.h"

namespace oxli::client {
namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

}  // namespace

std::optional<RoomAddress> ReadRoomAddress(std::string_view text) {
  constexpr std::string_view kSeparator = "://";
  const std::size_t separator = text.find(kSeparator);
  if (separator == std::string_view::npos)
    return RoomAddress{.host_and_port = std::string(text)};
  const std::string scheme = Lower(text.substr(0, separator));
  std::string_view rest = text.substr(separator + kSeparator.size());
  RoomAddress address;
  if (scheme == "tls") {
    address.tls = true;
    address.host_and_port = std::string(rest);
    if (address.host_and_port.empty()) return std::nullopt;
    return address;
  }
  if (scheme != "https" && scheme != "http") return std::nullopt;
  address.tls = scheme == "https";
  const std::size_t fragment = rest.find('#');
  if (fragment != std::string_view::npos) {
    constexpr std::string_view kInvite = "invite=";
    const std::string_view after = rest.substr(fragment + 1);
    if (after.starts_with(kInvite) && after.size() > kInvite.size())
      address.invite = std::string(after.substr(kInvite.size()));
    rest = rest.substr(0, fragment);
  }
  rest = rest.substr(0, rest.find_first_of("/?"));
  if (rest.empty()) return std::nullopt;
  address.host_and_port = std::string(rest);
  const std::optional<HostAndPort> split = SplitHostAndPort(rest);
  if (split && !split->port_text) {
    const std::string port = address.tls ? "443" : "80";
    address.host_and_port = split->host.find(':') != std::string::npos
                                ? "[" + split->host + "]:" + port
                                : split->host + ":" + port;
  }
  return address;
}

}  // namespace oxli::client
