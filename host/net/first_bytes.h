#ifndef OXLI_HOST_NET_FIRST_BYTES_H_
#define OXLI_HOST_NET_FIRST_BYTES_H_

#include <cstddef>
#include <string_view>

namespace oxli::host {

enum class FirstBytes {
  // The bytes begin with an HTTP method and a space.
  kHttp,
  // A TLS record header carrying a ClientHello.
  kTls,
  // Room protocol: nothing that could still become either of the above.
  kRoomClient,
  // Every byte so far fits the start of a method and its space, or of a
  // TLS ClientHello's record.
  kUndecided,
};

// What a new connection is, from the bytes it sent first. A room client
// starts with a kind such as "CON", never with an HTTP method or 0x16.
FirstBytes ClassifyFirstBytes(std::string_view bytes);

// The most bytes ClassifyFirstBytes needs to decide.
inline constexpr std::size_t kLongestMethodPrefix = 8;

}  // namespace oxli::host

#endif  // OXLI_HOST_NET_FIRST_BYTES_H_
