#include "host/net/first_bytes.h"

#include <array>

namespace oxli::host {
namespace {

constexpr std::array<std::string_view, 9> kMethodPrefixes = {
    "GET ",     "HEAD ",  "POST ",    "PUT ",  "DELETE ",
    "OPTIONS ", "PATCH ", "CONNECT ", "TRACE "};

}  // namespace

FirstBytes ClassifyFirstBytes(std::string_view bytes) {
  bool could_become_one = false;
  for (const std::string_view prefix : kMethodPrefixes) {
    if (bytes.starts_with(prefix)) return FirstBytes::kHttp;
    if (prefix.starts_with(bytes)) could_become_one = true;
  }
  return could_become_one ? FirstBytes::kUndecided : FirstBytes::kRoomClient;
}

}  // namespace oxli::host
