#include "host/web/http_session.h"

#include <boost/beast/websocket/rfc6455.hpp>
#include <utility>

#include "host/web/web_responses.h"

namespace oxli::host {
namespace {

namespace beast = boost::beast;
namespace http = boost::beast::http;

// Request headers past this are answered with 431.
constexpr std::size_t kMaxRequestHeader = 8 * 1024;
// Room for the whole header limit, so the parser's limit is the one met.
constexpr std::size_t kMaxBuffered = 2 * kMaxRequestHeader;
// How long an answered peer may take to close after an error: reading what
// it still sends keeps its unread bytes from resetting the connection before
// it read the answer.
constexpr std::chrono::seconds kLingerAfterError{2};

}  // namespace

HttpSession::HttpSession(base::TcpSocket socket, std::string_view first_bytes,
                         std::chrono::milliseconds request_deadline,
                         Hooks hooks)
    : socket_(std::move(socket)),
      deadline_(socket_.get_executor()),
      request_deadline_(request_deadline),
      hooks_(std::move(hooks)),
      buffer_(kMaxBuffered) {
  buffer_.commit(boost::asio::buffer_copy(buffer_.prepare(first_bytes.size()),
                                          boost::asio::buffer(first_bytes)));
}

void HttpSession::Start() { ReadRequest(); }

void HttpSession::Stop() {
  finished_ = true;
  deadline_.cancel();
  boost::system::error_code ignored;
  socket_.close(ignored);
}

void HttpSession::StartDeadline(std::chrono::steady_clock::duration after) {
  deadline_passed_ = false;
  deadline_.expires_after(after);
  deadline_.async_wait([self = shared_from_this(),
                        generation = ++deadline_generation_](
                           const boost::system::error_code& error) {
    if (error || self->finished_ || generation != self->deadline_generation_) {
      return;
    }
    self->deadline_passed_ = true;
    boost::system::error_code ignored;
    self->socket_.cancel(ignored);
  });
}

void HttpSession::ReadRequest() {
  parser_.emplace();
  parser_->header_limit(kMaxRequestHeader);
  StartDeadline(request_deadline_);
  http::async_read_header(
      socket_, buffer_, *parser_,
      [self = shared_from_this()](const boost::system::error_code& error,
                                  std::size_t) { self->OnHeader(error); });
}

void HttpSession::OnHeader(const boost::system::error_code& error) {
  if (finished_) return;
  if (deadline_passed_) return Fail(http::status::request_timeout);
  if (error == http::error::header_limit) {
    return Fail(http::status::request_header_fields_too_large);
  }
  // A peer that closes between requests is done; one whose request does not
  // parse is told so.
  if (error == http::error::end_of_stream) return Finish();
  const boost::system::error_code parse_error = http::error::bad_method;
  if (error && error.category() == parse_error.category()) {
    return Fail(http::status::bad_request);
  }
  if (error) return Finish();
  Answer(parser_->get());
}

void HttpSession::Answer(const UpgradeRequest& request) {
  const http::verb method = request.method();
  if (method != http::verb::get && method != http::verb::head) {
    return Fail(http::status::method_not_allowed);
  }
  // Neither a page nor an upgrade has a body; one would be read as the next
  // request.
  if (!parser_->is_done()) return Fail(http::status::bad_request);
  const std::string_view target = request.target();
  if (target.substr(0, target.find('?')) == kWebSocketPath) {
    if (method != http::verb::get || !beast::websocket::is_upgrade(request)) {
      return Fail(http::status::bad_request);
    }
    const auto origin = request.find(http::field::origin);
    if (origin != request.end() &&
        !IsOwnPageOrigin(origin->value(), request[http::field::host])) {
      return Fail(http::status::forbidden);
    }
    finished_ = true;
    deadline_.cancel();
    UpgradeRequest upgrade = parser_->release();
    hooks_.upgrade(std::move(socket_), std::move(upgrade));
    hooks_.finished(*this);
    return;
  }
  const std::optional<WebFile> file = FindWebFile(target);
  if (!file) return Fail(http::status::not_found);
  WebResponse response =
      FileResponse(*file, request[http::field::if_none_match],
                   method == http::verb::head, request.version());
  response.keep_alive(request.keep_alive());
  Send(std::move(response));
}

void HttpSession::Fail(http::status status) {
  Send(ErrorResponse(
      status, parser_ && parser_->got_some() ? parser_->get().version() : 11));
}

void HttpSession::Send(Response response) {
  response_.emplace(std::move(response));
  const bool keep_alive = response_->keep_alive();
  // A peer that does not read its answer is not waited for longer than for a
  // request.
  StartDeadline(request_deadline_);
  http::async_write(socket_, *response_,
                    [self = shared_from_this(), keep_alive](
                        const boost::system::error_code& error, std::size_t) {
                      self->OnSent(error, keep_alive);
                    });
}

void HttpSession::OnSent(const boost::system::error_code& error,
                         bool keep_alive) {
  if (finished_) return;
  response_.reset();
  if (error) return Finish();
  if (keep_alive) return ReadRequest();
  Linger();
}

void HttpSession::Linger() {
  boost::system::error_code ignored;
  socket_.shutdown(base::TcpSocket::shutdown_send, ignored);
  StartDeadline(kLingerAfterError);
  DiscardUntilEnd();
}

void HttpSession::DiscardUntilEnd() {
  buffer_.clear();
  socket_.async_read_some(
      buffer_.prepare(4096),
      [self = shared_from_this()](const boost::system::error_code& error,
                                  std::size_t) {
        if (self->finished_) return;
        if (error) return self->Finish();
        self->DiscardUntilEnd();
      });
}

void HttpSession::Finish() {
  if (finished_) return;
  finished_ = true;
  deadline_.cancel();
  boost::system::error_code ignored;
  socket_.close(ignored);
  hooks_.finished(*this);
}

}  // namespace oxli::host
