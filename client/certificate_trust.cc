#include "client/certificate_trust.h"

#include <openssl/evp.h>

#include <array>
#include <cctype>

namespace oxli::client {
namespace {

constexpr std::size_t kSha256Bytes = 32;
constexpr char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

std::string CertificateFingerprint(X509* certificate) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  if (certificate == nullptr ||
      X509_digest(certificate, EVP_sha256(), digest.data(), &size) != 1 ||
      size != kSha256Bytes) {
    return {};
  }
  std::string text;
  for (unsigned int i = 0; i < size; ++i) {
    if (i > 0) text.push_back(':');
    text.push_back(kHexDigits[digest[i] >> 4]);
    text.push_back(kHexDigits[digest[i] & 0x0F]);
  }
  return text;
}

std::optional<std::string> ReadFingerprint(std::string_view typed) {
  constexpr std::string_view kPrefix = "SHA256:";
  if (typed.size() >= kPrefix.size()) {
    std::string head(typed.substr(0, kPrefix.size()));
    for (char& c : head) c = static_cast<char>(std::toupper(c));
    if (head == kPrefix) typed.remove_prefix(kPrefix.size());
  }
  std::string digits;
  for (const char c : typed) {
    if (c == ':') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    digits.push_back(static_cast<char>(std::toupper(c)));
  }
  if (digits.size() != 2 * kSha256Bytes) return std::nullopt;
  // Colons, if any, must sit between whole bytes.
  std::string text;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    if (i > 0) text.push_back(':');
    text.append(digits, i, 2);
  }
  if (typed.find(':') != std::string_view::npos) {
    std::string upper(typed);
    for (char& c : upper) c = static_cast<char>(std::toupper(c));
    if (upper != text) return std::nullopt;
  }
  return text;
}

CertificateVerdict JudgeCertificate(bool verified, std::string_view seen,
                                    const std::optional<std::string>& pinned,
                                    bool trust_first_seen) {
  if (verified) return CertificateVerdict::kTrusted;
  if (pinned) {
    return *pinned == seen ? CertificateVerdict::kTrusted
                           : CertificateVerdict::kChanged;
  }
  return trust_first_seen ? CertificateVerdict::kPinNow
                          : CertificateVerdict::kUntrusted;
}

bool MaySendSecret(bool tls, const boost::asio::ip::address& to) {
  if (tls || to.is_loopback()) return true;
  // ::ffff:127.0.0.1 is the IPv4 loopback too.
  return to.is_v6() && to.to_v6().is_v4_mapped() &&
         boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped,
                                          to.to_v6())
             .is_loopback();
}

}  // namespace oxli::client
