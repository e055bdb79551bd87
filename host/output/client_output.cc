/*
 * Gathers one client's bytes on the network thread and writes them on a writer thread. Queue fills
 * unflushed_, HandOff stages it with OutputWriters, and after a Flush the writer appends it to
 * pending_ and runs WritePending. The writer's answers come back as OnBlocked, OnWriteFailed and
 * OnRetired, which drive state_ from open, through finishing or retiring, to closed. The two
 * threads share the written_ counter; the other fields belong to one side each or do not change.
 */
#include "host/output/client_output.h"

#include <vector>

#include "base/platform_socket.h"
#include "base/thread_check.h"
#include "host/output/output_writers.h"
#include "protocol/limits.h"

namespace oxli::host {

// handle_ is read from the member, not the moved-from parameter, which works because socket_ is
// declared, and so initialized, first.
ClientOutput::ClientOutput(Socket socket, OutputWriters& writers, int id)
    : socket_(std::move(socket)),
      handle_(socket_.native_handle()),
      id_(id),
      writers_(writers) {}

ClientOutput::~ClientOutput() = default;

bool ClientOutput::Fits(std::uint64_t more) const {
  return waiting() + more <= limits::kMaxQueuedOutput;
}

std::uint64_t ClientOutput::waiting() const {
  OXLI_EXPECT_THREAD(writers_.network().get_executor());
  // With 5000 bytes ever queued and 3000 written, 2000 wait. A written_ read late can only make
  // the result too high, so Fits errs towards refusing.
  return queued_total_ - written_.load(std::memory_order_relaxed);
}

void ClientOutput::Queue(const OutputQueue::Owner& owner, const char* data,
                         std::size_t size) {
  OXLI_EXPECT_THREAD(writers_.network().get_executor());
  if (state_ != State::kOpen) return;
  unflushed_.Append(owner, data, size);
  queued_total_ += size;
}

void ClientOutput::Queue(OutputQueue more) {
  OXLI_EXPECT_THREAD(writers_.network().get_executor());
  if (state_ != State::kOpen) return;
  // Counted before the move, while more still has its size.
  queued_total_ += more.size();
  unflushed_.Append(std::move(more));
}

void ClientOutput::HandOff() {
  OXLI_EXPECT_THREAD(writers_.network().get_executor());
  if (state_ != State::kOpen || unflushed_.empty()) return;
  writers_.Hand(shared_from_this(), std::move(unflushed_));
}

void ClientOutput::Fail() {
  OXLI_EXPECT_THREAD(writers_.network().get_executor());
  if (state_ == State::kOpen) writers_.owner().OnOutputFailed(id_);
}

void ClientOutput::Close() {
  OXLI_EXPECT_THREAD(writers_.network().get_executor());
  if (state_ == State::kRetiring || state_ == State::kClosed) return;
  state_ = State::kRetiring;
  unflushed_.Clear();
  if (patience_) patience_->cancel();
  // The peer sees the end now; the descriptor itself stays open until the
  // writer has let go of it, so it cannot be given to another connection
  // while a write may still use it.
  boost::system::error_code ignored;
  socket_.shutdown(Socket::shutdown_both, ignored);
  writers_.Retire(shared_from_this());
  writers_.Flush();
}

void ClientOutput::CloseAfterLastByte(std::chrono::milliseconds patience) {
  OXLI_EXPECT_THREAD(writers_.network().get_executor());
  if (state_ != State::kOpen) return;
  // Must come before the state changes, as HandOff does nothing unless the output is open. Finish
  // is then staged behind the last bytes, and the writer takes them in that order.
  HandOff();
  state_ = State::kFinishing;
  writers_.Finish(shared_from_this());
  writers_.Flush();
  patience_ = std::make_unique<boost::asio::steady_timer>(
      socket_.get_executor(), patience);
  patience_->async_wait(
      [self = shared_from_this()](const boost::system::error_code& error) {
        if (!error) self->Close();
      });
}

void ClientOutput::OnBlocked() {
  OXLI_EXPECT_THREAD(writers_.network().get_executor());
  if (state_ != State::kOpen && state_ != State::kFinishing) return;
  socket_.async_wait(
      Socket::wait_write,
      [self = shared_from_this()](const boost::system::error_code& error) {
        // Close may have run during the wait; a retiring output must not be staged as writable
        // again.
        if (!self->open() && self->state_ != State::kFinishing) return;
        if (error) {
          self->OnWriteFailed();
          return;
        }
        self->writers_.Writable(self);
        self->writers_.Flush();
      });
}

void ClientOutput::OnWriteFailed() {
  OXLI_EXPECT_THREAD(writers_.network().get_executor());
  if (state_ == State::kOpen) {
    writers_.owner().OnOutputFailed(id_);
  } else if (state_ == State::kFinishing) {
    // Nobody else ends a finishing output, so it closes itself. The writer answers the Retire this
    // stages although it has already stopped writing.
    Close();
  }
}

void ClientOutput::OnRetired() {
  OXLI_EXPECT_THREAD(writers_.network().get_executor());
  // Two answers can arrive when Close overtakes a finish the writer has just completed: one for
  // the finish, one for the retire. The first closes the descriptor and the second stops here.
  if (state_ == State::kClosed) return;
  state_ = State::kClosed;
  if (patience_) patience_->cancel();
  boost::system::error_code ignored;
  socket_.shutdown(Socket::shutdown_both, ignored);
  socket_.close(ignored);
}

void ClientOutput::WritePending() {
  // Kept per writer thread: the buffers of one gather write.
  thread_local std::vector<boost::asio::const_buffer> gather;
  while (!pending_.empty()) {
    gather.clear();
    const std::size_t offered =
        pending_.Gather(gather, base::platform::kMaxBuffersPerWrite);
    boost::system::error_code error;
    const std::size_t written =
        base::platform::SendSome(handle_, gather.data(), gather.size(), error);
    // A full socket is no failure and goes on to the short-write test below. Any other error sets
    // done_, which Drain reports as OnWriteFailed.
    if (error && error != std::errc::operation_would_block &&
        error != std::errc::resource_unavailable_try_again) {
      done_ = true;
      pending_.Clear();
      return;
    }
    pending_.Consume(written);
    written_.fetch_add(written, std::memory_order_relaxed);
    // If 1000 bytes were offered and 600 taken, the other 400 stay at the front of pending_ until
    // OnBlocked's wait leads to a Writable.
    if (written < offered) {
      blocked_ = true;
      return;
    }
  }
}

}  // namespace oxli::host
