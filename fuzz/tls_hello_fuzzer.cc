// Feeds a connection's first bytes to the ClientHello recogniser as they
// might arrive, and checks what the sorter relies on: it decides by the
// sixth byte, and what it decided on a prefix more bytes never change.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "host/tls/client_hello.h"

namespace {

using oxli::host::tls::HelloVerdict;
using oxli::host::tls::kClientHelloBytesNeeded;
using oxli::host::tls::RecogniseClientHello;

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "ClientHello fault: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const HelloVerdict whole = RecogniseClientHello(bytes);
  Require(whole != HelloVerdict::kNeedMore || size < kClientHelloBytesNeeded,
          "more bytes were asked for than it needs");
  HelloVerdict decided = HelloVerdict::kNeedMore;
  for (std::size_t length = 0; length <= size; ++length) {
    const HelloVerdict verdict = RecogniseClientHello(bytes.substr(0, length));
    if (decided != HelloVerdict::kNeedMore) {
      Require(verdict == decided, "a decision changed with more bytes");
    }
    decided = verdict;
  }
  Require(decided == whole, "the bytes whole and in prefixes disagree");
  return 0;
}
