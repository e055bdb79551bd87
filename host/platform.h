#ifndef OXLI_HOST_PLATFORM_H_
#define OXLI_HOST_PLATFORM_H_

#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstddef>
#include <string>
#include <system_error>

// The few calls that differ between operating systems, kept in one place.
namespace oxli::host::platform {

// The machine's first non-loopback IPv4 address as dotted text, or
// "127.0.0.1" when it has none.
std::string FirstNonLoopbackIPv4();

// Raises the soft limit on open files to the hard limit, so that the number
// of client slots, not a default of 1024, decides how many clients fit.
// Returns the soft limit in force afterwards, 0 when unknown.
long RaiseOpenFileLimit();

// Gives memory the allocator holds but no longer uses back to the system,
// where the allocator allows that (glibc's keeps it otherwise).
void ReleaseFreeMemory();

// Has large blocks (a join storm's user lists, each as long as the room)
// come straight from the system and go back to it when freed, so that they
// never leave holes in the heap among the clients' small records. Process
// wide; where the allocator offers no such setting, nothing changes.
void ServeLargeBlocksFromSystem();

// Sets how a connected client socket with keepalive on finds a peer that
// vanished: probes after limits::kKeepAliveIdleSeconds of silence, and a
// write unacknowledged for limits::kUnacknowledgedWriteSeconds ends the
// connection. Where the system has no such settings, its defaults stay.
boost::system::error_code BoundSilentPeers(
    boost::asio::ip::tcp::socket::native_handle_type socket);

// The cores this process may run on.
int UsableCores();

// Writes as much of the buffers to a connected socket as it takes now,
// without waiting and without a signal when the peer is gone. Safe on a
// thread other than the one that reads the socket. Sets error (for a full
// socket, operation_would_block) when it wrote nothing.
std::size_t SendSome(boost::asio::ip::tcp::socket::native_handle_type socket,
                     const boost::asio::const_buffer* buffers,
                     std::size_t count, boost::system::error_code& error);

// Has a write to a pipe or socket whose reader is gone fail with an error
// instead of ending the process.
void IgnoreBrokenPipe();

}  // namespace oxli::host::platform

#endif  // OXLI_HOST_PLATFORM_H_
