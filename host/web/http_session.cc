#include "host/web/http_session.h"

#include <boost/beast/websocket/rfc6455.hpp>
#include <utility>

#include "base/connection_guard.h"
#include "host/web/web_responses.h"

namespace oxli::host {
namespace {

namespace beast = boost::beast;
namespace http = boost::beast::http;

// A request line past this is answered with 414, header fields past it with
// 431; neither counts its line ends.
constexpr std::size_t kMaxRequestLine = 8 * 1024;
constexpr std::size_t kMaxHeaderFields = 8 * 1024;
constexpr std::size_t kLineEnd = 2;
// Beast's own bound lies past both, so that the finer ones above are met
// first.
constexpr std::size_t kParserHeaderLimit =
    kMaxRequestLine + kMaxHeaderFields + 3 * kLineEnd;
constexpr std::size_t kReadSize = 8 * 1024;
// Requests answered one after the other while the next was already waiting;
// past them the connection closes, so one write cannot ask for any number of
// answers.
constexpr int kMaxPipelined = 4;
// How long and how much an answered peer may still send after an error:
// reading it keeps its unread bytes from resetting the connection before it
// read the answer, and the bound keeps it from streaming on.
constexpr std::chrono::seconds kLingerAfterError{2};
constexpr std::size_t kMaxDiscardedAfterError = 64 * 1024;

}  // namespace

HttpSession::HttpSession(base::TcpSocket socket, std::string_view first_bytes,
                         std::chrono::milliseconds request_deadline,
                         std::shared_ptr<const OwnHostNames> names, Hooks hooks,
                         Place place)
    : socket_(std::move(socket)),
      deadline_(socket_.get_executor()),
      request_deadline_(request_deadline),
      names_(std::move(names)),
      hooks_(std::move(hooks)),
      place_(place) {
  buffer_.commit(boost::asio::buffer_copy(buffer_.prepare(first_bytes.size()),
                                          boost::asio::buffer(first_bytes)));
}

template <typename Handler>
auto HttpSession::Guard(Handler handler) {
  return base::Guarded(std::move(handler),
                       [self = shared_from_this()] { self->Fault(); });
}

void HttpSession::Start() {
  base::GuardConnection([this] { ReadRequest(); }, [this] { Fault(); });
}

void HttpSession::Stop() {
  finished_ = true;
  deadline_.cancel();
  boost::system::error_code ignored;
  socket_.close(ignored);
}

bool HttpSession::Idle() const {
  return lingering_ ||
         (answered_ && !response_ && head_taken_ == 0 && buffer_.size() == 0);
}

void HttpSession::StartDeadline(std::chrono::steady_clock::duration after) {
  deadline_passed_ = false;
  deadline_.expires_after(after);
  deadline_.async_wait(Guard([self = shared_from_this(),
                              generation = ++deadline_generation_](
                                 const boost::system::error_code& error) {
    if (error || self->finished_ || generation != self->deadline_generation_) {
      return;
    }
    self->deadline_passed_ = true;
    boost::system::error_code ignored;
    self->socket_.cancel(ignored);
  }));
}

void HttpSession::ReadRequest() {
  pipelined_ = next_was_waiting_ ? pipelined_ + 1 : 1;
  next_was_waiting_ = false;
  parser_.emplace();
  parser_->header_limit(kParserHeaderLimit);
  // Any body is refused from its header on, never read.
  parser_->body_limit(boost::none);
  line_end_ = 0;
  scanned_ = 0;
  head_taken_ = 0;
  StartDeadline(request_deadline_);
  ParseBuffered();
}

std::optional<http::status> HttpSession::HeadOverLimit(
    std::optional<std::size_t> complete) {
  const std::string_view buffered(
      static_cast<const char*>(buffer_.data().data()), buffer_.size());
  if (line_end_ == 0) {
    const std::size_t newline = buffered.find('\n', scanned_);
    scanned_ = buffered.size();
    if (newline != std::string_view::npos) line_end_ = newline + 1;
  }
  const std::size_t line = line_end_ == 0 ? buffered.size() : line_end_;
  if (line > kMaxRequestLine + kLineEnd) return http::status::uri_too_long;
  // Until the head is complete, all that is buffered is the head.
  const std::size_t head = complete.value_or(head_taken_ + buffered.size());
  if (line_end_ != 0 && head - line_end_ > kMaxHeaderFields + kLineEnd) {
    return http::status::request_header_fields_too_large;
  }
  return std::nullopt;
}

void HttpSession::ParseBuffered() {
  if (const auto over = HeadOverLimit(std::nullopt)) return Fail(*over);
  if (buffer_.size() == 0) return ReadMore();
  boost::system::error_code error;
  // The parser may take a part (the request line) before the head is whole.
  const std::size_t used = parser_->put(buffer_.data(), error);
  buffer_.consume(used);
  head_taken_ += used;
  if (error == http::error::need_more) return ReadMore();
  if (error == http::error::header_limit) {
    return Fail(http::status::request_header_fields_too_large);
  }
  if (error) return Fail(http::status::bad_request);
  if (const auto over = HeadOverLimit(head_taken_)) return Fail(*over);
  Answer(parser_->get());
}

void HttpSession::ReadMore() {
  socket_.async_read_some(
      buffer_.prepare(kReadSize),
      Guard([self = shared_from_this()](const boost::system::error_code& error,
                                        std::size_t size) {
        self->OnRead(error, size);
      }));
}

void HttpSession::OnRead(const boost::system::error_code& error,
                         std::size_t size) {
  if (finished_) return;
  if (deadline_passed_) return Fail(http::status::request_timeout);
  // A peer that closes, between requests or within one, is done.
  if (error) return Finish();
  buffer_.commit(size);
  ParseBuffered();
}

std::optional<http::status> HttpSession::RefusalOfUpgrade(
    const UpgradeRequest& request) {
  if (request.method() != http::verb::get ||
      !beast::websocket::is_upgrade(request)) {
    return http::status::bad_request;
  }
  const std::string_view host = request[http::field::host];
  if (!names_->Names(host, place_.local.address())) {
    return http::status::forbidden;
  }
  const auto origin = request.find(http::field::origin);
  if (origin != request.end() &&
      !IsOwnPageOrigin(origin->value(), host, place_.secure)) {
    return http::status::forbidden;
  }
  return std::nullopt;
}

void HttpSession::Answer(const UpgradeRequest& request) {
  if (place_.redirect_to_https) {
    if (request.count(http::field::host) != 1) {
      return Fail(http::status::bad_request);
    }
    std::optional<WebResponse> redirect =
        RedirectToHttps(request[http::field::host], place_.local.port(),
                        request.target(), request.version());
    if (!redirect) return Fail(http::status::bad_request);
    return Send(std::move(*redirect));
  }
  const http::verb method = request.method();
  if (method != http::verb::get && method != http::verb::head) {
    return Fail(http::status::method_not_allowed);
  }
  // Neither a page nor an upgrade has a body; one would be read as the next
  // request.
  if (!parser_->is_done()) return Fail(http::status::payload_too_large);
  // Which of two would count is anybody's guess.
  if (request.count(http::field::origin) > 1 ||
      request.count(http::field::host) > 1) {
    return Fail(http::status::bad_request);
  }
  const std::string_view target = request.target();
  if (target.substr(0, target.find('?')) == kWebSocketPath) {
    if (const auto refusal = RefusalOfUpgrade(request)) return Fail(*refusal);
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
  // What arrived before the answer went out was sent without waiting for it.
  boost::system::error_code ignored;
  next_was_waiting_ = buffer_.size() > 0 || socket_.available(ignored) > 0;
  response.keep_alive(request.keep_alive() &&
                      !(next_was_waiting_ && pipelined_ >= kMaxPipelined));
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
  http::async_write(
      socket_, *response_,
      Guard([self = shared_from_this(), keep_alive](
                const boost::system::error_code& error, std::size_t) {
        self->OnSent(error, keep_alive);
      }));
}

void HttpSession::OnSent(const boost::system::error_code& error,
                         bool keep_alive) {
  if (finished_) return;
  response_.reset();
  if (error) return Finish();
  answered_ = true;
  if (keep_alive) return ReadRequest();
  Linger();
}

void HttpSession::Linger() {
  lingering_ = true;
  boost::system::error_code ignored;
  socket_.shutdown(base::TcpSocket::shutdown_send, ignored);
  StartDeadline(kLingerAfterError);
  discarded_ = 0;
  DiscardUntilEnd();
}

void HttpSession::DiscardUntilEnd() {
  if (discarded_ >= kMaxDiscardedAfterError) return Finish();
  buffer_.clear();
  socket_.async_read_some(
      buffer_.prepare(
          std::min(kReadSize, kMaxDiscardedAfterError - discarded_)),
      Guard([self = shared_from_this()](const boost::system::error_code& error,
                                        std::size_t size) {
        if (self->finished_) return;
        if (error) return self->Finish();
        self->discarded_ += size;
        self->DiscardUntilEnd();
      }));
}

void HttpSession::Finish() {
  if (finished_) return;
  finished_ = true;
  deadline_.cancel();
  boost::system::error_code ignored;
  socket_.close(ignored);
  hooks_.finished(*this);
}

void HttpSession::Fault() {
  hooks_.fault();
  // It may have failed after its end was under way (an upgrade's hand-over);
  // it ends all the same, and only once.
  finished_ = false;
  Finish();
}

}  // namespace oxli::host
