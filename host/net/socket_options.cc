#include "host/net/socket_options.h"

#include <sys/socket.h>

#include <boost/asio/error.hpp>
#include <system_error>

#include "base/platform_socket.h"

namespace oxli::host {

boost::system::error_code PrepareClientSocket(base::TcpSocket& socket) {
  using boost::asio::ip::tcp;
  boost::system::error_code error;
  if (IsSocketPairEnd(socket)) {
    socket.non_blocking(true, error);
    return error;
  }
  socket.set_option(tcp::no_delay(true), error);
  // A peer that vanished without a word is found by keepalive probes, and a
  // write it stopped acknowledging is given up, instead of holding the slot
  // for good.
  if (!error) socket.set_option(tcp::socket::keep_alive(true), error);
  if (!error) error = base::platform::BoundSilentPeers(socket.native_handle());
  if (!error) socket.non_blocking(true, error);
  return error;
}

bool IsSocketPairEnd(base::TcpSocket& socket) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  return ::getsockname(socket.native_handle(),
                       reinterpret_cast<sockaddr*>(&address), &size) == 0 &&
         address.ss_family == AF_UNIX;
}

boost::asio::ip::address_v6 AsV6(const boost::asio::ip::address& address) {
  return address.is_v4() ? boost::asio::ip::make_address_v6(
                               boost::asio::ip::v4_mapped, address.to_v4())
                         : address.to_v6();
}

bool IsLoopbackAddress(const boost::asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped,
                                            address.to_v6())
        .is_loopback();
  }
  return address.is_loopback();
}

std::string AddressText(const boost::asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped,
                                            address.to_v6())
        .to_string();
  }
  return address.to_string();
}

// Asio reports system errors in a category of its own that std::errc
// conditions do not match, so they are compared with Asio's names.
bool IsOutOfDescriptors(const boost::system::error_code& error) {
  const boost::system::error_code out_in_system(
      static_cast<int>(std::errc::too_many_files_open_in_system),
      boost::asio::error::get_system_category());
  return error == boost::asio::error::no_descriptors || error == out_in_system;
}

bool IsOutOfResources(const boost::system::error_code& error) {
  return IsOutOfDescriptors(error) ||
         error == boost::asio::error::no_buffer_space ||
         error == boost::asio::error::no_memory;
}

}  // namespace oxli::host
