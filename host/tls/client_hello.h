#ifndef OXLI_HOST_TLS_CLIENT_HELLO_H_
#define OXLI_HOST_TLS_CLIENT_HELLO_H_

#include <cstddef>
#include <string_view>

namespace oxli::host::tls {

enum class HelloVerdict {
  // A TLS record holding a ClientHello begins here.
  kTls,
  // These bytes cannot begin one.
  kNotTls,
  // Every byte so far fits one; more are needed to tell.
  kNeedMore,
};

// Whether a connection's first bytes begin a TLS ClientHello: a handshake
// record (0x16) of version 3.x whose length can hold a handshake message,
// and whose message is a ClientHello (1). Decides at the latest with
// kClientHelloBytesNeeded bytes; once decided, more bytes do not change it.
HelloVerdict RecogniseClientHello(std::string_view first_bytes);

// The record header (type, version, length) and the handshake type.
inline constexpr std::size_t kClientHelloBytesNeeded = 6;

}  // namespace oxli::host::tls

#endif  // OXLI_HOST_TLS_CLIENT_HELLO_H_
