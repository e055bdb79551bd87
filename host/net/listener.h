#ifndef OXLI_HOST_NET_LISTENER_H_
#define OXLI_HOST_NET_LISTENER_H_

#include <boost/asio.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <system_error>

#include "base/tcp_socket.h"

namespace oxli::host {

// The room's listening socket: a dual-stack listener with address reuse
// (or one on the given address), the whole listen queue taken in one go,
// and a spare descriptor so that, out of descriptors, it refuses a waiting
// connection instead of spinning or leaving it queued; out of other
// resources it pauses briefly. Network thread only.
class Listener {
 public:
  using Accepted = std::function<void(base::TcpSocket)>;

  Listener(boost::asio::io_context& io, Accepted accepted);

  // From the next Listen on, listens on this address only; nullopt: on
  // every interface.
  void SetAddress(std::optional<boost::asio::ip::address> address) {
    address_ = address;
  }

  std::error_code Listen(std::uint16_t port);
  void Close();
  bool listening() const;

 private:
  void StartAccept();
  void OnAccepted(std::uint64_t generation,
                  const boost::system::error_code& error,
                  base::TcpSocket socket);
  bool Current(std::uint64_t generation) const;
  void Hand(base::TcpSocket socket);
  bool RefuseOneWithSpareDescriptor();

  boost::asio::io_context& io_;
  Accepted accepted_;
  boost::asio::basic_socket_acceptor<boost::asio::ip::tcp,
                                     base::NetworkExecutor>
      acceptor_;
  // Waits before accepting again when the process is out of descriptors.
  boost::asio::steady_timer accept_pause_;
  // Held open so that, with every other descriptor in use, it can be given
  // up to accept a waiting connection and close it at once; otherwise that
  // connection would wait in the listen queue for as long as the process
  // stays full.
  boost::asio::ip::udp::socket spare_descriptor_;
  // Tells accept completions of an earlier listen from the current one's.
  std::uint64_t generation_ = 0;
  std::optional<boost::asio::ip::address> address_;
};

}  // namespace oxli::host

#endif  // OXLI_HOST_NET_LISTENER_H_
