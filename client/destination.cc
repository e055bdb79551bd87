/*
 * Splits typed HOST[:PORT] text by its opening bracket or its number of colons, leaving the port
 * as unchecked text, and joins a destination's host and port back into one string.
 */
#include "client/destination.h"

#include <algorithm>

namespace oxli::client {

std::string Destination::Display() const {
  const bool ipv6 = host.find(':') != std::string::npos;
  return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::optional<HostAndPort> SplitHostAndPort(std::string_view text) {
  HostAndPort split;
  if (text.starts_with('[')) {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    split.host = std::string(text.substr(1, close - 1));
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (!rest.starts_with(':')) return std::nullopt;
      split.port_text = std::string(rest.substr(1));
    }
  } else if (std::count(text.begin(), text.end(), ':') == 1) {
    const std::size_t colon = text.find(':');
    split.host = std::string(text.substr(0, colon));
    // "name:" gives a port text that is set but empty, while "name" leaves it unset.
    split.port_text = std::string(text.substr(colon + 1));
  } else {
    split.host = std::string(text);
  }
  // One check covers "", "[]" and ":4800".
  if (split.host.empty()) return std::nullopt;
  return split;
}

}  // namespace oxli::client
