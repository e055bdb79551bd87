#include "host/net/first_bytes.h"

#include <array>

#include "host/tls/client_hello.h"

namespace oxli::host {
namespace {

constexpr std::array<std::string_view, 9> kMethodPrefixes = {
    "GET ",     "HEAD ",  "POST ",    "PUT ",  "DELETE ",
    "OPTIONS ", "PATCH ", "CONNECT ", "TRACE "};

static_assert(tls::kClientHelloBytesNeeded <= kLongestMethodPrefix,
              "the sorter keeps enough bytes to recognise a ClientHello");

}  // namespace

FirstBytes ClassifyFirstBytes(std::string_view bytes) {
  // The same rule as the TLS side's, so that what is sorted as TLS is
  // what it takes for a ClientHello.
  if (!bytes.empty()) {
    switch (tls::RecogniseClientHello(bytes)) {
      case tls::HelloVerdict::kTls:
        return FirstBytes::kTls;
      case tls::HelloVerdict::kNeedMore:
        return FirstBytes::kUndecided;
      case tls::HelloVerdict::kNotTls:
        break;
    }
  }
  bool could_become_one = false;
  for (const std::string_view prefix : kMethodPrefixes) {
    if (bytes.starts_with(prefix)) return FirstBytes::kHttp;
    if (prefix.starts_with(bytes)) could_become_one = true;
  }
  return could_become_one ? FirstBytes::kUndecided : FirstBytes::kRoomClient;
}

}  // namespace oxli::host
