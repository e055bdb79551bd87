/*
 * Turns an X.509 certificate into short text: a name, a SHA-256 fingerprint and the last day it is
 * valid. Summarise encodes the certificate as DER, hashes that through Sha256Fingerprint and
 * gathers the three parts, which StartLine joins into one sentence. A missing name or unreadable
 * date gets a fallback text, while a failed encoding or digest throws std::bad_alloc.
 */
#include "host/tls/certificate_summary.h"

#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/x509v3.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <new>

#include "host/tls/openssl_handles.h"

namespace oxli::host::tls {
namespace {

std::string Ia5Text(const ASN1_IA5STRING* text) {
  return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(text)),
                     static_cast<std::size_t>(ASN1_STRING_length(text)));
}

std::string AddressText(const ASN1_OCTET_STRING* address) {
  const unsigned char* bytes = ASN1_STRING_get0_data(address);
  const int length = ASN1_STRING_length(address);
  std::array<char, 64> text{};
  if (length == 4) {
    std::snprintf(text.data(), text.size(), "%u.%u.%u.%u", bytes[0], bytes[1],
                  bytes[2], bytes[3]);
    return text.data();
  }
  // IPv6 as eight full groups: unambiguous, if not the shortest form.
  std::string out;
  // Each pair of bytes makes one group without leading zeros: 0x0d and 0xb8 give 0xdb8, written
  // ":db8". Testing i + 1 keeps an odd length from reading past the end.
  for (int i = 0; i + 1 < length; i += 2) {
    std::snprintf(text.data(), text.size(), "%s%x", i == 0 ? "" : ":",
                  (static_cast<unsigned>(bytes[i]) << 8) | bytes[i + 1]);
    out += text.data();
  }
  return out;
}

std::string NameOf(X509* certificate) {
  GeneralNamesHandle names(static_cast<GENERAL_NAMES*>(
      X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr)));
  std::string address;
  for (int i = 0; names && i < sk_GENERAL_NAME_num(names.get()); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(names.get(), i);
    if (name->type == GEN_DNS) return Ia5Text(name->d.dNSName);
    if (name->type == GEN_IPADD && address.empty()) {
      address = AddressText(name->d.iPAddress);
    }
  }
  if (!address.empty()) return address;
  std::array<char, 256> common{};
  const int length = X509_NAME_get_text_by_NID(
      X509_get_subject_name(certificate), NID_commonName, common.data(),
      static_cast<int>(common.size()));
  return length > 0 ? std::string(common.data()) : std::string("(no name)");
}

std::string DateOf(const ASN1_TIME* time) {
  std::tm parts{};
  if (ASN1_TIME_to_tm(time, &parts) != 1) return "(unknown)";
  std::array<char, 16> text{};
  std::strftime(text.data(), text.size(), "%Y-%m-%d", &parts);
  return text.data();
}

}  // namespace

CertificateSummary Summarise(X509* certificate) {
  // A null der makes i2d_X509 allocate the buffer, which this function must free, and only after
  // hashing, since the view points into it.
  unsigned char* der = nullptr;
  const int length = i2d_X509(certificate, &der);
  if (length <= 0) throw std::bad_alloc();
  const std::string fingerprint = Sha256Fingerprint(std::string_view(
      reinterpret_cast<const char*>(der), static_cast<std::size_t>(length)));
  OPENSSL_free(der);
  return {NameOf(certificate), fingerprint,
          DateOf(X509_get0_notAfter(certificate))};
}

std::string Sha256Fingerprint(std::string_view der) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(der.data(), der.size(), digest.data(), &length, EVP_sha256(),
                 nullptr) != 1) {
    throw std::bad_alloc();
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    // Bytes 0xAB and 0x05 give "AB:05"; the 32 bytes of SHA-256 make 95 characters.
    if (i > 0) text += ':';
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 0xf];
  }
  return text;
}

std::string StartLine(const CertificateSummary& summary) {
  return "TLS: certificate for " + summary.name + ", SHA-256 " +
         summary.sha256 + ", valid until " + summary.valid_until + ".";
}

}  // namespace oxli::host::tls
