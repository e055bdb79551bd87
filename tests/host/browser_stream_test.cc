// Beast reads a browser's frames inside the completions it gives the stream:
// whatever throws there ends that connection through the stream's fault
// callback and goes no further, over a real loopback connection.
#include "host/web/browser_stream.h"

#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <stdexcept>

namespace oxli::testing {
namespace {

namespace websocket = boost::beast::websocket;
using boost::asio::ip::tcp;

TEST(BrowserStreamTest, WhatThrowsWhileBeastReadsAFrameIsTheConnectionsFault) {
  boost::asio::io_context io;
  tcp::acceptor acceptor(io, {boost::asio::ip::address_v4::loopback(), 0});
  websocket::stream<tcp::socket> page(io);
  page.next_layer().connect(acceptor.local_endpoint());
  base::TcpSocket accepted(io);
  acceptor.accept(accepted);

  int faults = 0;
  websocket::stream<host::BrowserStream> browser(accepted, [&] {
    ++faults;
    boost::system::error_code ignored;
    accepted.close(ignored);
  });
  // A control frame is handled inside Beast's read, before any completion
  // of the host's own: a fault there stands for one in Beast's parsing.
  browser.control_callback(
      [](websocket::frame_type, auto) { throw std::runtime_error("planted"); });
  bool read_completed = false;
  browser.async_accept([&](const boost::system::error_code& error) {
    ASSERT_FALSE(error) << error.message();
    browser.async_read_some(boost::asio::mutable_buffer(),
                            [&](const boost::system::error_code&, std::size_t) {
                              read_completed = true;
                            });
  });
  page.async_handshake("127.0.0.1", "/ws",
                       [&](const boost::system::error_code& error) {
                         ASSERT_FALSE(error) << error.message();
                         page.async_ping({}, [](auto) {});
                       });
  EXPECT_NO_THROW(io.run_for(std::chrono::seconds(10)));
  EXPECT_EQ(faults, 1);
  EXPECT_FALSE(read_completed);
}

}  // namespace
}  // namespace oxli::testing
