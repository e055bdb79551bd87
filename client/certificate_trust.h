#ifndef OXLI_CLIENT_CERTIFICATE_TRUST_H_
#define OXLI_CLIENT_CERTIFICATE_TRUST_H_

#include <openssl/x509.h>

#include <boost/asio/ip/address.hpp>
#include <optional>
#include <string>
#include <string_view>

// Whether a room's certificate, and what the client sends, may be trusted
// to the connection.
namespace oxli::client {

// SHA-256 of the DER certificate as people compare it: "AB:CD:…", 32 bytes
// in upper-case hex; empty when it cannot be encoded.
std::string CertificateFingerprint(X509* certificate);

// A fingerprint as typed, "SHA256:" in front or not, with or without the
// colons, in any case; nullopt when it is not 32 bytes of hex.
std::optional<std::string> ReadFingerprint(std::string_view typed);

enum class CertificateVerdict {
  kTrusted,    // verified, or the one pinned
  kPinNow,     // not verified, and taken as the first seen
  kUntrusted,  // not verified, nothing pinned
  kChanged,    // not verified, another one is pinned
};

// A certificate the system's authorities and the host name verify is
// trusted whatever is pinned: pins stand in for the authority a
// self-signed certificate lacks.
CertificateVerdict JudgeCertificate(bool verified, std::string_view seen,
                                    const std::optional<std::string>& pinned,
                                    bool trust_first_seen);

// A password or invite goes only where nobody on the way can read it: over
// TLS, or to this machine.
bool MaySendSecret(bool tls, const boost::asio::ip::address& to);

}  // namespace oxli::client

#endif  // OXLI_CLIENT_CERTIFICATE_TRUST_H_
