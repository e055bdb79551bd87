#ifndef OXLI_CLIENT_DESTINATION_H_
#define OXLI_CLIENT_DESTINATION_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace oxli::client {

// The room to join: a host name or address (IPv6 without brackets) and a port.
struct Destination {
  std::string host;
  std::uint16_t port = 0;
  // Over TLS, the certificate checked for host.
  bool tls = false;

  // "HOST:PORT", with an IPv6 address in brackets.
  std::string Display() const;
};

// HOST[:PORT] as typed: "name", "name:4800", "10.0.0.1:4800", "[::1]:4800",
// "[::1]" or a bare "::1" (several colons make an IPv6 address with no port).
struct HostAndPort {
  std::string host;
  // The port as typed, when the text held one.
  std::optional<std::string> port_text;
};

// nullopt when the text is no HOST[:PORT] at all (empty host, a bracket
// left open, something after "]" other than ":PORT").
std::optional<HostAndPort> SplitHostAndPort(std::string_view text);

}  // namespace oxli::client

#endif  // OXLI_CLIENT_DESTINATION_H_
