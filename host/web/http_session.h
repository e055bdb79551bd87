#ifndef OXLI_HOST_WEB_HTTP_SESSION_H_
#define OXLI_HOST_WEB_HTTP_SESSION_H_

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "base/tcp_socket.h"
#include "host/web/own_host_names.h"

namespace oxli::host {

// A request for the room's WebSocket, read whole and found acceptable.
using UpgradeRequest =
    boost::beast::http::request<boost::beast::http::empty_body>;

// One HTTP connection on the room's port: serves the page's files, answers
// anything else with an error status and closes, and hands a WebSocket
// upgrade at /ws over with its socket. It never touches the room. Whatever
// the peer sends ends as an answer or a close of this connection alone: a
// handler that throws closes it and raises fault. Network thread only.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  struct Hooks {
    // The session is over; it is not used again.
    std::function<void(HttpSession&)> finished;
    // An upgrade at /ws from this host's own page (or from no page at all).
    std::function<void(base::TcpSocket, UpgradeRequest)> upgrade;
    // A handler failed inside the host; the connection is closed and
    // finished follows. Must not throw.
    std::function<void()> fault;
  };

  // Where the session's connection arrived, and how it is served.
  struct Place {
    // This end of its TCP connection (of the TLS connection's, for one
    // over TLS), which an upgrade's Host may name.
    boost::asio::ip::tcp::endpoint local;
    // Over TLS: the page's own origin is https.
    bool secure = false;
    // Every request is answered with a redirect to https on the same port.
    bool redirect_to_https = false;
  };

  // first_bytes: what detection already read from the socket. A request
  // must be complete within request_deadline of when its reading began.
  // names: the names an upgrade's Host may give.
  HttpSession(base::TcpSocket socket, std::string_view first_bytes,
              std::chrono::milliseconds request_deadline,
              std::shared_ptr<const OwnHostNames> names, Hooks hooks,
              Place place);

  void Start();

  // Ends the connection at once; finished is not raised.
  void Stop();

  // Answered, and nothing of a next request has come (or it only lingers
  // before it closes): ending it takes nobody's answer away.
  bool Idle() const;

 private:
  using Response =
      boost::beast::http::response<boost::beast::http::string_body>;

  // A completion handler of this session run under its guard.
  template <typename Handler>
  auto Guard(Handler handler);
  // What waits on the peer ends when the deadline passes first: a read
  // is then answered with 408, a write is given up.
  void StartDeadline(std::chrono::steady_clock::duration after);
  void ReadRequest();
  // Parses what is buffered; reads more while the head is incomplete and
  // within its limits.
  void ParseBuffered();
  void ReadMore();
  void OnRead(const boost::system::error_code& error, std::size_t size);
  // The status for a head past a limit, judged on what arrived so far;
  // complete: the head's size once the parser took it whole.
  std::optional<boost::beast::http::status> HeadOverLimit(
      std::optional<std::size_t> complete);
  void Answer(const UpgradeRequest& request);
  // The status that refuses an upgrade, nullopt when it is acceptable.
  std::optional<boost::beast::http::status> RefusalOfUpgrade(
      const UpgradeRequest& request);
  void Fail(boost::beast::http::status status);
  void Send(Response response);
  void OnSent(const boost::system::error_code& error, bool keep_alive);
  void Linger();
  void DiscardUntilEnd();
  void Finish();
  void Fault();

  base::TcpSocket socket_;
  boost::asio::steady_timer deadline_;
  // Tells the current deadline's expiry from an earlier one's.
  std::uint64_t deadline_generation_ = 0;
  bool deadline_passed_ = false;
  const std::chrono::milliseconds request_deadline_;
  const std::shared_ptr<const OwnHostNames> names_;
  Hooks hooks_;
  const Place place_;
  boost::beast::flat_buffer buffer_;
  std::optional<
      boost::beast::http::request_parser<boost::beast::http::empty_body>>
      parser_;
  // Where the current request's line ends, 0 until it is buffered; how far
  // the buffer was looked through for it. The parser takes nothing before
  // the line is whole, so both count from the buffer's start.
  std::size_t line_end_ = 0;
  std::size_t scanned_ = 0;
  // What the parser took of the current request's head so far.
  std::size_t head_taken_ = 0;
  // Requests in a row, each already waiting when the one before it was
  // answered; whether the next one was.
  int pipelined_ = 0;
  bool next_was_waiting_ = false;
  // What was read since an error answer.
  std::size_t discarded_ = 0;
  std::optional<Response> response_;
  bool answered_ = false;
  bool lingering_ = false;
  bool finished_ = false;
};

}  // namespace oxli::host

#endif  // OXLI_HOST_WEB_HTTP_SESSION_H_
