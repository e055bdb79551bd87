#ifndef OXLI_BASE_PLATFORM_SOCKET_H_
#define OXLI_BASE_PLATFORM_SOCKET_H_

#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstddef>

// The socket calls that differ between operating systems; beside platform.h,
// so that code which does not touch sockets need not see Asio.
namespace oxli::base::platform {

// Buffers in one gather write; queued ranges merge, so few are needed.
inline constexpr std::size_t kMaxBuffersPerWrite = 64;

// Writes as much of the buffers to a connected socket as it takes now,
// without waiting and without a signal when the peer is gone. Safe on a
// thread other than the one that reads the socket. Takes at most
// kMaxBuffersPerWrite buffers. Sets error (for a full
// socket, operation_would_block) when it wrote nothing.
std::size_t SendSome(boost::asio::ip::tcp::socket::native_handle_type socket,
                     const boost::asio::const_buffer* buffers,
                     std::size_t count, boost::system::error_code& error);

// Sets how a connected client socket with keepalive on finds a peer that
// vanished: probes after limits::kKeepAliveIdleSeconds of silence, and a
// write unacknowledged for limits::kUnacknowledgedWriteSeconds ends the
// connection. Where the system has no such settings, its defaults stay.
boost::system::error_code BoundSilentPeers(
    boost::asio::ip::tcp::socket::native_handle_type socket);

}  // namespace oxli::base::platform

#endif  // OXLI_BASE_PLATFORM_SOCKET_H_
