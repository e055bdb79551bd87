#include "host/net/web_gateway.h"

#include <algorithm>

#include "base/connection_guard.h"
#include "base/thread_check.h"
#include "host/net/socket_options.h"
#include "host/web/web_responses.h"

namespace oxli::host {

WebGateway::WebGateway(boost::asio::io_context& io, const RoomLimits& limits,
                       std::chrono::milliseconds request_deadline,
                       AddressLimits& address_limits, SocketEvents& events,
                       Opened opened)
    : io_(io),
      limits_(limits),
      request_deadline_(request_deadline),
      address_limits_(address_limits),
      events_(events),
      opened_(std::move(opened)) {}

WebGateway::~WebGateway() { ReleaseHandshakes(); }

void WebGateway::ReleaseHandshakes() {
  // A handshake's pending operation may hold it past the gateway and the
  // counts its ticket points into.
  for (const auto& handshake : handshaking_) {
    handshake->ticket = AddressLimits::Ticket();
  }
  handshaking_.clear();
}

void WebGateway::Serve(base::TcpSocket socket, AddressLimits::Ticket ticket,
                       std::string_view first, const ConnectionEnds& ends,
                       HttpSession::Place place) {
  OXLI_EXPECT_THREAD(io_.get_executor());
  boost::system::error_code ignored;
  const boost::asio::ip::address peer = ends.remote.address();
  if (!address_limits_.AdmitHttp(ticket)) {
    socket.close(ignored);
    events_.OnConnectionRefused(AddressLimits::KeyText(peer),
                                ConnectionRefusal::kTooManyWebFromAddress);
    return;
  }
  // Past the total the oldest idle one goes (the oldest of all when none
  // is), so new visitors are still served.
  if (limits_.max_http > 0 &&
      sessions_.size() >= static_cast<std::size_t>(limits_.max_http)) {
    auto making_room = std::ranges::find_if(
        sessions_, [](const auto& web) { return web.second.session->Idle(); });
    if (making_room == sessions_.end()) making_room = sessions_.begin();
    making_room->second.session->Stop();
    End(making_room->first);
  }
  const std::uint64_t id = ++next_id_;
  auto session = std::make_shared<HttpSession>(
      std::move(socket), first, request_deadline_, host_names_,
      HttpSession::Hooks{
          [this, id](HttpSession&) { End(id); },
          [this, id, peer](base::TcpSocket upgraded, UpgradeRequest request) {
            Upgrade(id, std::move(upgraded), std::move(request), peer);
          },
          [this, address = AddressText(peer)] {
            events_.OnConnectionFault(address);
          }},
      place);
  sessions_.emplace(id, Web{session, std::move(ticket)});
  session->Start();
}

void WebGateway::End(std::uint64_t id) {
  OXLI_EXPECT_THREAD(io_.get_executor());
  const auto web = sessions_.find(id);
  if (web == sessions_.end()) return;
  // Upgrade gives back the HTTP share itself and moves the ticket out, so a ticket without a count
  // must not be released again.
  if (web->second.ticket.count() != nullptr) {
    AddressLimits::ReleaseHttp(web->second.ticket);
  }
  sessions_.erase(web);
}

void WebGateway::Upgrade(std::uint64_t id, base::TcpSocket socket,
                         UpgradeRequest request,
                         const boost::asio::ip::address& remote) {
  OXLI_EXPECT_THREAD(io_.get_executor());
  const auto web = sessions_.find(id);
  if (web == sessions_.end()) return;
  // No longer HTTP; still a connection of its address.
  AddressLimits::ReleaseHttp(web->second.ticket);
  AddressLimits::Ticket ticket = std::move(web->second.ticket);
  boost::system::error_code error = PrepareClientSocket(socket);
  if (error) {
    socket.close(error);
    return;
  }
  auto handshake = std::make_shared<OpenedBrowser>(std::move(socket), remote,
                                                   std::move(ticket));
  handshaking_.insert(handshake);
  auto held = std::make_shared<UpgradeRequest>(std::move(request));
  const auto close = [this, handshake] {
    handshaking_.erase(handshake);
    boost::system::error_code ignored;
    handshake->socket.close(ignored);
  };
  auto& websocket = handshake->browser->websocket;
  // Until the room has it, a fault ends the handshake; the room gives the
  // stream a fault callback of its own when it takes the browser.
  OpenedBrowser* const raw = handshake.get();
  websocket.next_layer().ReportFaultsTo([this, raw] {
    for (const auto& each : handshaking_) {
      if (each.get() != raw) continue;
      events_.OnConnectionFault(AddressText(raw->remote));
      boost::system::error_code ignored;
      raw->socket.close(ignored);
      handshaking_.erase(each);
      return;
    }
  });
  websocket.set_option(boost::beast::websocket::stream_base::decorator(
      [](WebResponse& response) { SetSafetyHeaders(response); }));
  websocket.async_accept(
      *held,
      base::Guarded(
          [this, handshake, held,
           close](const boost::system::error_code& failed) {
            if (!handshaking_.contains(handshake)) return;
            if (failed) return close();
            handshaking_.erase(handshake);
            opened_(handshake);
          },
          // Whoever holds the browser by then ends it.
          [raw] { raw->browser->websocket.next_layer().ReportFault(); }));
}

void WebGateway::CloseAll() {
  OXLI_EXPECT_THREAD(io_.get_executor());
  for (auto& [id, web] : sessions_) web.session->Stop();
  sessions_.clear();
  boost::system::error_code ignored;
  for (const auto& handshake : handshaking_) handshake->socket.close(ignored);
  ReleaseHandshakes();
}

}  // namespace oxli::host
