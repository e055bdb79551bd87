#include "host/tls/client_hello.h"

#include <cstdint>

namespace oxli::host::tls {
namespace {

constexpr std::uint8_t kHandshakeRecord = 0x16;
constexpr std::uint8_t kMajorVersion = 0x03;
// Minor versions 3.0 (SSL 3) to 3.4 (TLS 1.3) exist; the rest of 3.x is
// left to the TLS stack to refuse, so a newer client is still sorted here.
constexpr std::uint8_t kMaxMinorVersion = 0x0f;
constexpr std::uint8_t kClientHello = 0x01;
// A handshake message's header (type and 24-bit length) must fit the
// record, and no plaintext record is longer than 2^14 bytes.
constexpr unsigned kHandshakeHeaderBytes = 4;
constexpr unsigned kMaxRecordBytes = 1u << 14;

std::uint8_t At(std::string_view bytes, std::size_t index) {
  return static_cast<std::uint8_t>(bytes[index]);
}

}  // namespace

HelloVerdict RecogniseClientHello(std::string_view first_bytes) {
  const std::size_t size = first_bytes.size();
  if (size >= 1 && At(first_bytes, 0) != kHandshakeRecord) {
    return HelloVerdict::kNotTls;
  }
  if (size >= 2 && At(first_bytes, 1) != kMajorVersion) {
    return HelloVerdict::kNotTls;
  }
  if (size >= 3 && At(first_bytes, 2) > kMaxMinorVersion) {
    return HelloVerdict::kNotTls;
  }
  if (size >= 5) {
    const unsigned length =
        (static_cast<unsigned>(At(first_bytes, 3)) << 8) | At(first_bytes, 4);
    if (length < kHandshakeHeaderBytes || length > kMaxRecordBytes) {
      return HelloVerdict::kNotTls;
    }
  }
  if (size < kClientHelloBytesNeeded) return HelloVerdict::kNeedMore;
  return At(first_bytes, 5) == kClientHello ? HelloVerdict::kTls
                                            : HelloVerdict::kNotTls;
}

}  // namespace oxli::host::tls
