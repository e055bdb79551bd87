#ifndef OXLI_HOST_NET_BROWSER_CONNECTION_H_
#define OXLI_HOST_NET_BROWSER_CONNECTION_H_

#include <array>
#include <boost/asio/ip/address.hpp>
#include <boost/beast/websocket.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/tcp_socket.h"
#include "host/net/address_limits.h"
#include "host/output/client_output.h"
#include "host/web/browser_stream.h"

namespace oxli::host {

// A browser's WebSocket, once open: its stream and what it reads into.
struct BrowserConnection {
  // Its holder gives the stream its fault callback.
  explicit BrowserConnection(base::TcpSocket& socket)
      : websocket(socket, BrowserStream::Fault()) {}

  // Without permessage-deflate, so no extension is ever negotiated and a
  // broadcast's frame is the same bytes for every browser.
  boost::beast::websocket::stream<BrowserStream, /*deflateSupported=*/false>
      websocket;
  std::array<char, 4096> payload{};
  // Owns the socket the stream uses once in the room; held here too, so
  // that a read still under way after the slot let go finds it.
  std::shared_ptr<ClientOutput> output;
  // Its count against its address, while it holds a slot.
  AddressLimits::Ticket ticket;
  // A read of Beast's is under way (perhaps held back in the stream).
  bool reading = false;
  // What the room is yet to be charged for: bytes read less those handed
  // over (below zero while Beast hands over bytes the stream has not yet
  // reported), and frames that carried nothing.
  std::int64_t unreported_bytes = 0;
  int unreported_frames = 0;
  // Bytes of the message being read so far.
  std::size_t message_size = 0;
};

// A browser whose WebSocket handshake is done, before the room takes it.
struct OpenedBrowser {
  OpenedBrowser(base::TcpSocket s, boost::asio::ip::address address,
                AddressLimits::Ticket t)
      : socket(std::move(s)),
        remote(address),
        ticket(std::move(t)),
        browser(std::make_shared<BrowserConnection>(socket)) {}

  base::TcpSocket socket;
  boost::asio::ip::address remote;
  AddressLimits::Ticket ticket;
  std::shared_ptr<BrowserConnection> browser;
};

}  // namespace oxli::host

#endif  // OXLI_HOST_NET_BROWSER_CONNECTION_H_
