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
  // The queued lines, each with its line end, one after the other from
  // text_begin: one buffer instead of one allocation per line, so a burst
  // of lines leaves no small blocks scattered among longer-lived ones.
  std::string text;
  std::size_t text_begin = 0;
  // The size of each queued line in text, oldest first.
  std::deque<std::size_t> line_sizes;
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
  std::lock_guard lock(state_->mutex);
  if (state_->finishing || state_->failed) return;
  State& state = *state_;
  state.text += line;
  state.text += '\n';
  state.line_sizes.push_back(line.size() + 1);
  state.queued_bytes += line.size() + 1;
  // The newest line always stays, however long it is.
  while (state.queued_bytes > state.queue_bytes &&
         state.line_sizes.size() > 1) {
    state.text_begin += state.line_sizes.front();
    state.queued_bytes -= state.line_sizes.front();
    state.line_sizes.pop_front();
    ++state.dropped;
  }
  // Dropped lines are cut off once they are half the buffer, so dropping
  // stays cheap and the buffer within twice the bound.
  if (state.text_begin > state.text.size() / 2) {
    state.text.erase(0, state.text_begin);
    state.text_begin = 0;
  }
  if (state.writer_idle) {
    state.writer_idle = false;
    state.changed.notify_all();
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
    state->writer_idle = state->line_sizes.empty();
    state->changed.wait(
        lock, [&] { return !state->line_sizes.empty() || state->finishing; });
    state->writer_idle = false;
    if (state->line_sizes.empty()) break;
    // The lines dropped were older than every line still queued, so the
    // notice goes where they would have been.
    std::string text;
    if (state->dropped > 0) {
      text = DroppedLinesNotice(state->dropped) + '\n';
      state->dropped = 0;
    }
    if (text.empty() && state->text_begin == 0) {
      text.swap(state->text);
    } else {
      text.append(state->text, state->text_begin);
      state->text = std::string();
    }
    state->text_begin = 0;
    state->line_sizes.clear();
    state->queued_bytes = 0;
    lock.unlock();
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    const bool failed = !out;
    lock.lock();
    if (failed) {
      state->failed = true;
      state->text = std::string();
      state->text_begin = 0;
      state->line_sizes.clear();
      state->queued_bytes = 0;
      break;
    }
    state->changed.wait_for(lock, gather_time,
                            [&] { return state->finishing; });
  }
  state->done = true;
  state->changed.notify_all();
}

}  // namespace oxli::ui
