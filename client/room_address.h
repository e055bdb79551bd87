#ifndef OXLI_CLIENT_ROOM_ADDRESS_H_
#define OXLI_CLIENT_ROOM_ADDRESS_H_

#include <optional>
#include <string>
#include <string_view>

namespace oxli::client {

// A room as a person types or pastes it: "HOST[:PORT]", "tls://HOST[:PORT]",
// or an invite link, "https://HOST:PORT/#invite=TOKEN" (a room over TLS) or
// "http://…" (a plain one). Schemes in any case.
struct RoomAddress {
  // HOST[:PORT] as it stood in the text; a link without a port gets its
  // scheme's (443 or 80).
  std::string host_and_port;
  bool tls = false;
  // From a link's "#invite=TOKEN".
  std::optional<std::string> invite{};
};

// nullopt for a scheme other than tls, https and http, or nothing after it.
std::optional<RoomAddress> ReadRoomAddress(std::string_view text);

}  // namespace oxli::client

#endif  // OXLI_CLIENT_ROOM_ADDRESS_H_
