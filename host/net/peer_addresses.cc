#include "host/net/peer_addresses.h"

#include "host/net/socket_options.h"

namespace oxli::host {

std::optional<ConnectionEnds> PeerAddresses::Of(base::TcpSocket& socket) const {
  if (IsSocketPairEnd(socket)) {
    const auto found = inner_.find(socket.native_handle());
    if (found == inner_.end()) return std::nullopt;
    return found->second;
  }
  boost::system::error_code error;
  ConnectionEnds ends{socket.remote_endpoint(error), {}};
  if (!error) ends.local = socket.local_endpoint(error);
  if (error) return std::nullopt;
  return ends;
}

}  // namespace oxli::host
