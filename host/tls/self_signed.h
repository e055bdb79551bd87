#ifndef OXLI_HOST_TLS_SELF_SIGNED_H_
#define OXLI_HOST_TLS_SELF_SIGNED_H_

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "host/tls/server_tls.h"

namespace oxli::host::tls {

struct PemPair {
  std::string certificate;
  std::string key;
};

// A self-signed certificate (ECDSA P-256, SHA-256) for the DNS names and IP
// addresses given, as a server's: the first name is its common name. Text
// that is not an IP address is left out of the addresses. Throws
// std::runtime_error when OpenSSL fails.
PemPair MakeSelfSigned(const std::vector<std::string>& names,
                       const std::vector<std::string>& addresses,
                       std::chrono::days valid_for);

// Clients pin a self-signed certificate's fingerprint, so it is made to
// last rather than to be replaced.
inline constexpr std::chrono::days kSelfSignedValidity{3650};

struct KeptPair {
  PairPaths paths;
  // Made by this call rather than found.
  bool made = false;
  // Why there is no pair; empty when there is.
  std::string error;
};

// The pair kept in the directory (certificate.pem, key.pem), made there
// once when it holds none, the key readable by its owner only. A directory
// made here is its owner's only too. A pair found is used as it is, never
// replaced: loading it says whether it is sound.
KeptPair KeepSelfSigned(const std::filesystem::path& directory,
                        const std::vector<std::string>& names,
                        const std::vector<std::string>& addresses);

// The same for this machine: its name and localhost, and every address of
// its interfaces.
KeptPair KeepSelfSignedForThisMachine(const std::filesystem::path& directory);

// Where the host keeps its state: $STATE_DIRECTORY (set by systemd for a
// service's StateDirectory; its first entry), else $XDG_STATE_HOME/oxli,
// else $HOME/.local/state/oxli; empty when none of them is set.
std::filesystem::path StateDirectory();

}  // namespace oxli::host::tls

#endif  // OXLI_HOST_TLS_SELF_SIGNED_H_
