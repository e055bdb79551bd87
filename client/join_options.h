#ifndef OXLI_CLIENT_JOIN_OPTIONS_H_
#define OXLI_CLIENT_JOIN_OPTIONS_H_

#include <optional>
#include <string>

namespace oxli::client {

// What one join brings beside the room and the name; reconnects bring the
// same, so they keep the same trust and the same secrets.
struct JoinOptions {
  // Sent in the CON, and only over TLS or to a loopback address: anyone on
  // the path could read them otherwise.
  std::optional<std::string> password{};
  std::optional<std::string> invite{};
  // A certificate that does not verify is trusted when its SHA-256
  // fingerprint is this one ("AB:CD:…").
  std::optional<std::string> pinned_sha256{};
  // With no pin, the first certificate seen is trusted and pinned, for this
  // join and its reconnects.
  bool trust_first_seen = false;

  bool HasSecret() const { return password.has_value() || invite.has_value(); }
};

// How the client checks the rooms' certificates, for all its joins.
struct TlsSettings {
  // A PEM file of authorities trusted beside the system's own; empty for
  // none. Tests trust their own authority this way.
  std::string extra_authorities_file{};
};

}  // namespace oxli::client

#endif  // OXLI_CLIENT_JOIN_OPTIONS_H_
