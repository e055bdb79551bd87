/*
 * Classifies a connection's opening bytes by comparing them with a ClientHello header and then
 * with the HTTP methods. It keeps no state, so the caller passes everything received so far each
 * time.
 */
#include "host/net/first_bytes.h"

#include <array>

namespace oxli::host {
namespace {

constexpr std::array<std::string_view, 9> kMethodPrefixes = {
    "GET ",     "HEAD ",  "POST ",    "PUT ",  "DELETE ",
    "OPTIONS ", "PATCH ", "CONNECT ", "TRACE "};

// A handshake record (0x16) of TLS 1.0 to 1.3 (0x03 0x00 to 0x03 0x04),
// two length bytes, then the handshake type ClientHello (1).
constexpr std::size_t kTlsHeaderSize = 6;

bool CouldBeClientHello(std::string_view bytes) {
  // Unsigned, since a byte such as 0x80 could be negative as a plain char and pass the version
  // check below.
  const auto at = [&](std::size_t i) {
    return static_cast<unsigned char>(bytes[i]);
  };
  if (bytes.size() > 0 && at(0) != 0x16) return false;
  if (bytes.size() > 1 && at(1) != 0x03) return false;
  if (bytes.size() > 2 && at(2) > 0x04) return false;
  if (bytes.size() > 5 && at(5) != 0x01) return false;
  return true;
}

}  // namespace

FirstBytes ClassifyFirstBytes(std::string_view bytes) {
  if (!bytes.empty() && CouldBeClientHello(bytes)) {
    return bytes.size() >= kTlsHeaderSize ? FirstBytes::kTls
                                          : FirstBytes::kUndecided;
  }
  bool could_become_one = false;
  for (const std::string_view prefix : kMethodPrefixes) {
    if (bytes.starts_with(prefix)) return FirstBytes::kHttp;
    // "CON" still fits "CONNECT " and stays undecided until the next byte; "CONX" fits no method
    // and is a room client. At most seven bytes stay undecided, as in "OPTIONS".
    if (prefix.starts_with(bytes)) could_become_one = true;
  }
  return could_become_one ? FirstBytes::kUndecided : FirstBytes::kRoomClient;
}

}  // namespace oxli::host
