#ifndef OXLI_HOST_NET_PEER_ADDRESSES_H_
#define OXLI_HOST_NET_PEER_ADDRESSES_H_

#include <boost/asio/ip/tcp.hpp>
#include <optional>
#include <unordered_map>

#include "base/tcp_socket.h"

namespace oxli::host {

// Both ends of the TCP connection a socket of the port carries.
struct ConnectionEnds {
  boost::asio::ip::tcp::endpoint remote;
  boost::asio::ip::tcp::endpoint local;
};

// The TCP ends of every connection the port holds, for whoever needs the
// peer's address (limits, bans, the room's notices, the Host check of an
// upgrade). A session that arrived over TLS is served through the inner end
// of a socket pair, which has no address of its own: its TCP connection's
// ends are kept here by the inner descriptor, and looked up only for a
// socket that turns out to be a pair's. Plain clients, the most numerous,
// so cost nothing more per slot than before, and the table holds only the
// TLS sessions. An entry left behind by a pair that closed is harmless: a
// TCP socket that reuses its descriptor never consults it, and a new pair
// that does overwrites it. Network thread only.
class PeerAddresses {
 public:
  // The ends of the TLS connection whose decrypted stream the inner end of
  // a pair carries.
  void NoteInner(int descriptor, ConnectionEnds ends) {
    inner_[descriptor] = ends;
  }
  // The room took the connection; what it needs of the ends it keeps.
  void Forget(int descriptor) { inner_.erase(descriptor); }

  // The socket's own ends, or its TCP connection's for the inner end of a
  // pair; nullopt when it has neither (closed, or a pair unknown here).
  std::optional<ConnectionEnds> Of(base::TcpSocket& socket) const;

 private:
  std::unordered_map<int, ConnectionEnds> inner_;
};

}  // namespace oxli::host

#endif  // OXLI_HOST_NET_PEER_ADDRESSES_H_
