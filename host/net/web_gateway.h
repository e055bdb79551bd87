#ifndef OXLI_HOST_NET_WEB_GATEWAY_H_
#define OXLI_HOST_NET_WEB_GATEWAY_H_

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/tcp_socket.h"
#include "host/net/address_limits.h"
#include "host/net/browser_connection.h"
#include "host/net/peer_addresses.h"
#include "host/room/room_limits.h"
#include "host/room/socket_component.h"
#include "host/web/http_session.h"
#include "host/web/own_host_names.h"

namespace oxli::host {

// The HTTP side of the port: every HTTP connection, within its bounds (per
// address, and in all, past which the oldest goes), and the WebSocket
// handshakes of the upgrades, until a browser is open for the room. None of
// them is in the room. Network thread only.
class WebGateway {
 public:
  using Opened = std::function<void(std::shared_ptr<OpenedBrowser>)>;

  WebGateway(boost::asio::io_context& io, const RoomLimits& limits,
             std::chrono::milliseconds request_deadline,
             AddressLimits& address_limits, SocketEvents& events,
             Opened opened);
  ~WebGateway();

  WebGateway(const WebGateway&) = delete;
  WebGateway& operator=(const WebGateway&) = delete;

  // An HTTP request begins with first; ends are its TCP connection's (for
  // one over TLS, the TLS connection's), and place says where it arrived and
  // how it is served.
  void Serve(base::TcpSocket socket, AddressLimits::Ticket ticket,
             std::string_view first, const ConnectionEnds& ends,
             HttpSession::Place place);

  // Ends every HTTP connection and handshake at once.
  void CloseAll();

  // The names, beside the machine's own, that a WebSocket upgrade's Host
  // may give; for connections served from now on.
  void SetWebNames(std::vector<std::string> names) {
    host_names_ = std::make_shared<const OwnHostNames>(std::move(names));
  }

 private:
  struct Web {
    std::shared_ptr<HttpSession> session;
    AddressLimits::Ticket ticket;
  };

  void End(std::uint64_t id);
  // Gives back what the handshakes count against their addresses, and
  // forgets them.
  void ReleaseHandshakes();
  void Upgrade(std::uint64_t id, base::TcpSocket socket, UpgradeRequest request,
               const boost::asio::ip::address& remote);

  boost::asio::io_context& io_;
  const RoomLimits limits_;
  const std::chrono::milliseconds request_deadline_;
  AddressLimits& address_limits_;
  SocketEvents& events_;
  Opened opened_;
  // By when they began, oldest first.
  std::map<std::uint64_t, Web> sessions_;
  std::uint64_t next_id_ = 0;
  std::unordered_set<std::shared_ptr<OpenedBrowser>> handshaking_;
  std::shared_ptr<const OwnHostNames> host_names_ =
      std::make_shared<const OwnHostNames>();
};

}  // namespace oxli::host

#endif  // OXLI_HOST_NET_WEB_GATEWAY_H_
