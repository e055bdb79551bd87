#ifndef OXLI_HOST_NET_SOCKET_OPTIONS_H_
#define OXLI_HOST_NET_SOCKET_OPTIONS_H_

#include <boost/asio/ip/address.hpp>
#include <boost/system/error_code.hpp>
#include <string>

#include "base/tcp_socket.h"

namespace oxli::host {

// Options every client's socket gets, a browser's included: no delay, TCP
// keepalive, a bound on unacknowledged writes, non-blocking. The inner end
// of a TLS session's socket pair, which has no TCP options (its TCP
// connection has them), is only made non-blocking.
boost::system::error_code PrepareClientSocket(base::TcpSocket& socket);

// Whether the socket is an end of a local socket pair rather than TCP.
bool IsSocketPairEnd(base::TcpSocket& socket);

// An IPv4 peer's address as IPv4-mapped IPv6, so one type holds both.
boost::asio::ip::address_v6 AsV6(const boost::asio::ip::address& address);

// Whether the address is this machine's own: 127.0.0.0/8, ::1, or either
// IPv4-mapped.
bool IsLoopbackAddress(const boost::asio::ip::address& address);

// The address as the room shows it: IPv4 peers as a.b.c.d.
std::string AddressText(const boost::asio::ip::address& address);

// Whether accepting failed for want of descriptors (EMFILE or ENFILE).
bool IsOutOfDescriptors(const boost::system::error_code& error);

// The same, or for want of buffers or memory.
bool IsOutOfResources(const boost::system::error_code& error);

}  // namespace oxli::host

#endif  // OXLI_HOST_NET_SOCKET_OPTIONS_H_
