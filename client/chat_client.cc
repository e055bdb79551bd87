#include "client/chat_client.h"

#include <algorithm>
#include <cassert>
#include <future>
#include <utility>

#include "protocol/wire_format.h"

namespace oxli::client {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;

constexpr std::size_t kReadChunk = 64 * 1024;

std::vector<std::string> SplitNames(std::string_view body) {
  std::vector<std::string> names;
  for (;;) {
    const std::size_t end = body.find(protocol::kLineBreak);
    names.emplace_back(body.substr(0, end));
    if (end == std::string_view::npos) return names;
    body.remove_prefix(end + protocol::kLineBreak.size());
  }
}

}  // namespace

ChatClient::ChatClient(ClientView& view, ClientTiming timing)
    : view_(view),
      timing_(timing),
      work_(asio::make_work_guard(io_)),
      resolver_(io_),
      socket_(io_),
      attempt_timer_(io_),
      pause_timer_(io_),
      leave_timer_(io_),
      read_buffer_(kReadChunk),
      network_thread_([this] { io_.run(); }) {}

ChatClient::~ChatClient() { Leave(); }

void ChatClient::AssertOnNetworkThread() const {
  assert(std::this_thread::get_id() == network_thread_.get_id());
}

void ChatClient::AssertOffNetworkThread() const {
  assert(std::this_thread::get_id() != network_thread_.get_id());
}

std::error_code ChatClient::Join(const Destination& where,
                                 std::string nickname) {
  std::promise<std::error_code> answer;
  std::future<std::error_code> answered = answer.get_future();
  JoinAsync(where, std::move(nickname),
            [&answer](std::error_code error) { answer.set_value(error); });
  return answered.get();
}

void ChatClient::JoinAsync(const Destination& where, std::string nickname,
                           JoinAnswer answered) {
  AssertOffNetworkThread();
  if (left_) return answered(make_error_code(std::errc::operation_canceled));
  asio::post(io_, [this, where, nickname = std::move(nickname),
                   answered = std::move(answered)]() mutable {
    if (state_ != State::kIdle)
      return answered(make_error_code(std::errc::already_connected));
    where_ = where;
    nickname_ = std::move(nickname);
    first_answer_ = std::move(answered);
    StartAttempt();
  });
}

void ChatClient::AnswerJoin(std::error_code error) {
  if (first_answer_) std::exchange(first_answer_, nullptr)(error);
}

bool ChatClient::SendLine(std::string_view typed) {
  AssertOffNetworkThread();
  std::string text = protocol::RemoveFramingBytes(typed);
  if (protocol::TrimSpaces(text).empty() || !in_room_) return false;
  asio::post(io_, [this, text = std::move(text)] {
    if (state_ != State::kConnected) return;
    Enqueue(protocol::BuildMessage(protocol::kMessage, {nickname_, text}));
  });
  return true;
}

void ChatClient::Leave() {
  AssertOffNetworkThread();
  if (left_) return;
  left_ = true;
  asio::post(io_, [this] { BeginLeave(); });
  network_thread_.join();
}

void ChatClient::StartAttempt() {
  AssertOnNetworkThread();
  state_ = State::kConnecting;
  const unsigned generation = ++generation_;
  attempt_timer_.expires_after(timing_.connect_timeout);
  attempt_timer_.async_wait([this, generation](const error_code& error) {
    if (error || generation != generation_ || state_ != State::kConnecting)
      return;
    AttemptFailed(asio::error::timed_out);
  });
  resolver_.async_resolve(
      where_.host, std::to_string(where_.port),
      [this, generation](const error_code& error,
                         const asio::ip::tcp::resolver::results_type& found) {
        if (generation != generation_) return;
        if (error) return AttemptFailed(error);
        asio::async_connect(socket_, found,
                            [this, generation](const error_code& connect_error,
                                               const asio::ip::tcp::endpoint&) {
                              if (generation != generation_) return;
                              if (connect_error)
                                return AttemptFailed(connect_error);
                              Connected();
                            });
      });
}

void ChatClient::AttemptFailed(const error_code& reason) {
  attempt_timer_.cancel();
  resolver_.cancel();
  CloseSocket();
  if (first_answer_) {
    state_ = State::kIdle;
    return AnswerJoin(reason);
  }
  Tell({ClientEvent::Kind::kConnectFailed,
        where_.Display(),
        {},
        reason.message()});
  PauseBeforeAttempt();
}

void ChatClient::Connected() {
  attempt_timer_.cancel();
  error_code ignored;
  socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
  state_ = State::kConnected;
  in_room_ = true;
  next_pause_ = timing_.first_pause;
  reassembler_ = Reassembler();
  Tell({ClientEvent::Kind::kConnected, where_.Display()});
  AnswerJoin({});
  Enqueue(protocol::BuildMessage(protocol::kConnect, {nickname_}));
  StartRead();
}

void ChatClient::StartRead() {
  const unsigned generation = generation_;
  socket_.async_read_some(
      asio::buffer(read_buffer_),
      [this, generation](const error_code& error, std::size_t size) {
        if (generation != generation_) return;
        if (state_ == State::kLeaving) {
          // Only the host's close is awaited now; what it still says is
          // not shown.
          if (error) return FinishLeave();
          return StartRead();
        }
        if (error) {
          return Lost(error == asio::error::eof
                          ? "Connection closed by the host"
                          : error.message());
        }
        const auto status = reassembler_.Feed(
            std::string_view(read_buffer_.data(), size),
            [this](std::string_view piece) { Dispatch(piece); });
        if (status == Reassembler::Status::kOverflow) {
          return Lost("The host sent a message longer than " +
                      std::to_string(limits::kMaxHostMessage) + " bytes");
        }
        StartRead();
      });
}

void ChatClient::Dispatch(std::string_view piece) {
  // The first three characters decide; shorter pieces carry nothing.
  if (piece.size() <= 3) return;
  const std::string_view kind = piece.substr(0, 3);
  const std::vector<std::string_view> fields = protocol::SplitFields(piece);
  if (kind == protocol::kMessage) {
    if (fields.size() < 3) return;
    Tell({ClientEvent::Kind::kMessage, where_.Display(), std::string(fields[1]),
          std::string(fields[2])});
    return;
  }
  if (fields.size() < 2) return;
  if (kind == protocol::kEnter) {
    Tell(
        {ClientEvent::Kind::kJoined, where_.Display(), std::string(fields[1])});
  } else if (kind == protocol::kLeave) {
    Tell({ClientEvent::Kind::kLeft, where_.Display(), std::string(fields[1])});
  } else if (kind == protocol::kUserList) {
    Tell({ClientEvent::Kind::kUserList,
          where_.Display(),
          {},
          {},
          SplitNames(fields[1])});
  }
}

void ChatClient::Enqueue(std::string message) {
  pending_.push_back(std::move(message));
  if (!writing_) StartWrite();
}

void ChatClient::StartWrite() {
  // The batch lives until its write completes, even one cut short by a
  // close.
  auto batch = std::make_shared<std::vector<std::string>>();
  batch->swap(pending_);
  std::vector<asio::const_buffer> buffers;
  buffers.reserve(batch->size());
  for (const std::string& message : *batch)
    buffers.push_back(asio::buffer(message));
  writing_ = true;
  const unsigned generation = generation_;
  asio::async_write(
      socket_, buffers,
      [this, generation, batch](const error_code& error, std::size_t) {
        if (generation != generation_) return;
        writing_ = false;
        if (error) {
          if (state_ == State::kLeaving) return FinishLeave();
          return Lost(error.message());
        }
        if (!pending_.empty()) return StartWrite();
        if (state_ == State::kLeaving) EndLeaveWhenWritten();
      });
}

void ChatClient::Lost(const std::string& reason) {
  CloseSocket();
  Tell({ClientEvent::Kind::kDisconnected, where_.Display(), {}, reason});
  PauseBeforeAttempt();
}

void ChatClient::PauseBeforeAttempt() {
  state_ = State::kPausing;
  const std::chrono::milliseconds pause = next_pause_;
  next_pause_ = std::min(next_pause_ * 2, timing_.longest_pause);
  Tell({ClientEvent::Kind::kReconnecting, where_.Display(), {}, {}, {}, pause});
  const unsigned generation = ++generation_;
  pause_timer_.expires_after(pause);
  pause_timer_.async_wait([this, generation](const error_code& error) {
    if (error || generation != generation_) return;
    StartAttempt();
  });
}

void ChatClient::CloseSocket() {
  in_room_ = false;
  ++generation_;
  writing_ = false;
  pending_.clear();
  error_code ignored;
  socket_.close(ignored);
}

void ChatClient::BeginLeave() {
  AssertOnNetworkThread();
  in_room_ = false;
  const State was = state_;
  state_ = State::kLeaving;
  if (was != State::kConnected) return FinishLeave();
  leave_timer_.expires_after(timing_.leave_patience);
  leave_timer_.async_wait([this](const error_code& error) {
    if (!error) FinishLeave();
  });
  if (!writing_) EndLeaveWhenWritten();
}

void ChatClient::EndLeaveWhenWritten() {
  // The host answers the end of our sending by closing; the read then ends
  // the leave, so nothing queued is lost to a reset.
  error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
}

void ChatClient::FinishLeave() {
  in_room_ = false;
  ++generation_;
  AnswerJoin(make_error_code(std::errc::operation_canceled));
  resolver_.cancel();
  attempt_timer_.cancel();
  pause_timer_.cancel();
  leave_timer_.cancel();
  error_code ignored;
  socket_.close(ignored);
  work_.reset();
  io_.stop();
}

void ChatClient::Tell(ClientEvent event) {
  AssertOnNetworkThread();
  view_.Deliver(std::move(event));
}

}  // namespace oxli::client
