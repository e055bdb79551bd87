// An HTTP session on its own over a real loopback connection: a handler of
// its that throws ends that connection, reported once, and nothing else.
#include "host/web/http_session.h"

#include <gtest/gtest.h>

#include <array>
#include <boost/asio.hpp>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

namespace oxli::testing {
namespace {

using boost::asio::ip::tcp;

TEST(HttpSessionTest, AHandlerThatThrowsClosesTheConnectionAndIsReported) {
  boost::asio::io_context io;
  tcp::acceptor acceptor(io, {boost::asio::ip::address_v4::loopback(), 0});
  tcp::socket page(io);
  page.connect(acceptor.local_endpoint());
  base::TcpSocket accepted(io);
  acceptor.accept(accepted);
  const host::HttpSession::Place place{accepted.local_endpoint()};

  int faults = 0;
  int finished = 0;
  auto session = std::make_shared<host::HttpSession>(
      std::move(accepted), "", std::chrono::seconds(10),
      std::make_shared<const host::OwnHostNames>(),
      host::HttpSession::Hooks{[&](host::HttpSession&) { ++finished; },
                               [](base::TcpSocket, host::UpgradeRequest) {
                                 throw std::runtime_error("planted");
                               },
                               [&] { ++faults; }},
      place);
  session->Start();
  session.reset();
  boost::asio::write(
      page, boost::asio::buffer(std::string(
                "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\n"
                "Upgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n")));
  std::array<char, 16> byte{};
  boost::system::error_code end;
  page.async_read_some(boost::asio::buffer(byte),
                       [&](const boost::system::error_code& error,
                           std::size_t) { end = error; });
  EXPECT_NO_THROW(io.run_for(std::chrono::seconds(10)));
  EXPECT_EQ(faults, 1);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(end, boost::asio::error::eof);
}

}  // namespace
}  // namespace oxli::testing
