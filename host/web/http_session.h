#ifndef OXLI_HOST_WEB_HTTP_SESSION_H_
#define OXLI_HOST_WEB_HTTP_SESSION_H_

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "base/tcp_socket.h"

namespace oxli::host {

// A request for the room's WebSocket, read whole and found acceptable.
using UpgradeRequest =
    boost::beast::http::request<boost::beast::http::empty_body>;

// One HTTP connection on the room's port: serves the page's files, answers
// anything else with an error status and closes, and hands a WebSocket
// upgrade at /ws over with its socket. It never touches the room. Network
// thread only.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  struct Hooks {
    // The session is over; it is not used again.
    std::function<void(HttpSession&)> finished;
    // An upgrade at /ws from this host's own page (or from no page at all).
    std::function<void(base::TcpSocket, UpgradeRequest)> upgrade;
  };

  // first_bytes: what detection already read from the socket. A request
  // must be complete within request_deadline of when its reading began.
  HttpSession(base::TcpSocket socket, std::string_view first_bytes,
              std::chrono::milliseconds request_deadline, Hooks hooks);

  void Start();

  // Ends the connection at once; finished is not raised.
  void Stop();

 private:
  using Response =
      boost::beast::http::response<boost::beast::http::string_body>;

  // What waits on the peer ends when the deadline passes first: a read
  // is then answered with 408, a write is given up.
  void StartDeadline(std::chrono::steady_clock::duration after);
  void ReadRequest();
  void OnHeader(const boost::system::error_code& error);
  void Answer(const UpgradeRequest& request);
  void Fail(boost::beast::http::status status);
  void Send(Response response);
  void OnSent(const boost::system::error_code& error, bool keep_alive);
  void Linger();
  void DiscardUntilEnd();
  void Finish();

  base::TcpSocket socket_;
  boost::asio::steady_timer deadline_;
  // Tells the current deadline's expiry from an earlier one's.
  std::uint64_t deadline_generation_ = 0;
  bool deadline_passed_ = false;
  const std::chrono::milliseconds request_deadline_;
  Hooks hooks_;
  boost::beast::flat_buffer buffer_;
  std::optional<
      boost::beast::http::request_parser<boost::beast::http::empty_body>>
      parser_;
  std::optional<Response> response_;
  bool finished_ = false;
};

}  // namespace oxli::host

#endif  // OXLI_HOST_WEB_HTTP_SESSION_H_
