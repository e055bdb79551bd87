/*
 * Passes lines through a byte-bounded queue to one background thread, which writes them to the
 * stream in batches. WriteLine and Run meet in State under its mutex; Run lets go of the mutex
 * only for the write itself and while waiting. The thread holds its own shared_ptr to State, so a
 * thread that Finish detached can still use it once the ConsoleWriter is gone. The stream is held
 * by reference alone and must outlive even a detached thread.
 */
#include "ui/console_writer.h"

#include <cassert>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace oxli::ui {

struct ConsoleWriter::State {
  explicit State(std::size_t bytes) : queue_bytes(bytes) {}

  const std::size_t queue_bytes;
  mutable std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> lines;
  // Sum of the sizes in lines, line ends included; every change to lines must change it too.
  std::size_t queued_bytes = 0;
  std::size_t dropped = 0;
  bool finishing = false;
  bool failed = false;
  bool done = false;
  // The writer waits for a first line: only then does a new one wake it.
  bool writer_idle = false;
  std::thread::id writer;
};

ConsoleWriter::ConsoleWriter(std::ostream& out, std::size_t queue_bytes,
                             std::chrono::milliseconds gather_time)
    : state_(std::make_shared<State>(queue_bytes)) {
  thread_ =
      std::thread(&ConsoleWriter::Run, state_, std::ref(out), gather_time);
  // The thread is already running here, so its id is stored under the mutex that Finish reads it
  // under.
  std::lock_guard lock(state_->mutex);
  state_->writer = thread_.get_id();
}

ConsoleWriter::~ConsoleWriter() {
  // After an earlier Finish the thread is joined or detached, and there is nothing left to do.
  // Destroying a joinable std::thread would end the process.
  if (thread_.joinable()) Finish(std::chrono::milliseconds(500));
}

void ConsoleWriter::WriteLine(std::string line) {
  line += '\n';
  std::lock_guard lock(state_->mutex);
  if (state_->finishing || state_->failed) return;
  // With a bound of 10 and lines of 4 and 4 bytes queued, a new one of 5 makes 13; the first goes
  // and 9 remain.
  state_->queued_bytes += line.size();
  state_->lines.push_back(std::move(line));
  // The newest line always stays, however long it is.
  while (state_->queued_bytes > state_->queue_bytes &&
         state_->lines.size() > 1) {
    state_->queued_bytes -= state_->lines.front().size();
    state_->lines.pop_front();
    ++state_->dropped;
  }
  if (state_->writer_idle) {
    // Cleared here, not just in Run, so that lines added before the thread wakes do not notify
    // again.
    state_->writer_idle = false;
    state_->changed.notify_all();
  }
}

bool ConsoleWriter::Finish(std::chrono::milliseconds grace) {
  std::unique_lock lock(state_->mutex);
  assert(std::this_thread::get_id() != state_->writer);
  state_->finishing = true;
  state_->changed.notify_all();
  const bool done =
      state_->changed.wait_for(lock, grace, [&] { return state_->done; });
  lock.unlock();
  if (thread_.joinable()) {
    if (done) {
      thread_.join();
    } else {
      thread_.detach();
    }
  }
  return done;
}

bool ConsoleWriter::failed() const {
  std::lock_guard lock(state_->mutex);
  return state_->failed;
}

std::string ConsoleWriter::DroppedLinesNotice(std::size_t count) {
  return "> " + std::to_string(count) +
         (count == 1 ? " line was" : " lines were") +
         " dropped while the console was not read.";
}

void ConsoleWriter::Run(const std::shared_ptr<State>& state, std::ostream& out,
                        std::chrono::milliseconds gather_time) {
  std::unique_lock lock(state->mutex);
  for (;;) {
    state->writer_idle = state->lines.empty();
    state->changed.wait(
        lock, [&] { return !state->lines.empty() || state->finishing; });
    state->writer_idle = false;
    // An empty queue after the wait means finishing is set; lines still queued are written before
    // the loop ends.
    if (state->lines.empty()) break;
    // The lines dropped were older than every line still queued, so the
    // notice goes where they would have been.
    std::string text;
    if (state->dropped > 0) {
      text = DroppedLinesNotice(state->dropped) + '\n';
      state->dropped = 0;
    }
    for (const std::string& line : state->lines) text += line;
    state->lines.clear();
    state->queued_bytes = 0;
    lock.unlock();
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    const bool failed = !out;
    lock.lock();
    if (failed) {
      state->failed = true;
      state->lines.clear();
      state->queued_bytes = 0;
      break;
    }
    // writer_idle is false here, so new lines do not notify; Finish cuts the wait short.
    state->changed.wait_for(lock, gather_time,
                            [&] { return state->finishing; });
  }
  // Set after a write error as well, which is why Finish then returns true.
  state->done = true;
  state->changed.notify_all();
}

}  // namespace oxli::ui
