#ifndef OXLI_BASE_TCP_SOCKET_H_
#define OXLI_BASE_TCP_SOCKET_H_

#include <boost/asio.hpp>

namespace oxli::base {

// Sockets tied to the io_context's own executor: a socket and each wait
// pending on it are then smaller than with the type-erased default, which
// counts once per client.
using NetworkExecutor = boost::asio::io_context::executor_type;
using TcpSocket =
    boost::asio::basic_stream_socket<boost::asio::ip::tcp, NetworkExecutor>;

}  // namespace oxli::base

#endif  // OXLI_BASE_TCP_SOCKET_H_
