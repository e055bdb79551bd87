#ifndef OXLI_HOST_TLS_CERTIFICATE_SUMMARY_H_
#define OXLI_HOST_TLS_CERTIFICATE_SUMMARY_H_

#include <openssl/x509.h>

#include <string>
#include <string_view>

namespace oxli::host::tls {

// What a person checks of a certificate: whom it names, its fingerprint
// (which a client that cannot verify it shows, and pins), and how long it
// holds.
struct CertificateSummary {
  // Its first DNS name, else its first IP address, else its common name.
  std::string name;
  // SHA-256 of the DER certificate: "AB:CD:…", 32 bytes in upper-case hex.
  std::string sha256;
  // The last day it is valid, UTC, as YYYY-MM-DD.
  std::string valid_until;
};

CertificateSummary Summarise(X509* certificate);

// Colon-separated upper-case hex of the SHA-256 of the bytes.
std::string Sha256Fingerprint(std::string_view der);

// The start line: "TLS: certificate for NAME, SHA-256 AB:CD:…, valid until
// DATE."
std::string StartLine(const CertificateSummary& summary);

}  // namespace oxli::host::tls

#endif  // OXLI_HOST_TLS_CERTIFICATE_SUMMARY_H_
