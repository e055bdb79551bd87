#ifndef OXLI_UI_CONSOLE_WRITER_H_
#define OXLI_UI_CONSOLE_WRITER_H_

#include <chrono>
#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

namespace oxli::ui {

// Text lines for a terminal or a pipe, written by a thread of its own, so
// that whoever hands a line over never waits for the reader. While the
// stream does not take them the lines wait in a queue bounded in bytes; past
// the bound the oldest go, and the writer puts one line saying how many went
// where they were. After a write error nothing more is written. Nothing else
// may write or flush the stream meanwhile; for std::cout that includes
// reading std::cin while the two are tied (std::cin.tie(nullptr) unties).
class ConsoleWriter {
 public:
  // Room for about 10,000 lines of a typical length, and for at least one of
  // the longest a client can send.
  static constexpr std::size_t kQueueBytes = 1 << 20;
  // After each write the writer lets lines gather for this long: a busy room
  // then costs the thread that writes lines no wake-up per line, and a reader
  // sees them a moment later.
  static constexpr std::chrono::milliseconds kGatherTime{20};

  explicit ConsoleWriter(std::ostream& out,
                         std::size_t queue_bytes = kQueueBytes,
                         std::chrono::milliseconds gather_time = kGatherTime);
  // Finish with a short grace.
  ~ConsoleWriter();

  ConsoleWriter(const ConsoleWriter&) = delete;
  ConsoleWriter& operator=(const ConsoleWriter&) = delete;

  // Any thread; never waits for the stream. line has no line end.
  void WriteLine(std::string line);

  // Takes no more lines and waits up to grace for the queued ones to be
  // written. True when they were, or when writing had failed; false when the
  // stream still holds the writer up: it is then left to end with the
  // process, which must not flush the stream on its way out, and a later
  // Finish tells whether it has let go of the stream since.
  bool Finish(std::chrono::milliseconds grace);

  // Any thread.
  bool failed() const;

  // The line that stands for dropped lines.
  static std::string DroppedLinesNotice(std::size_t count);

 private:
  struct State;
  static void Run(const std::shared_ptr<State>& state, std::ostream& out,
                  std::chrono::milliseconds gather_time);

  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace oxli::ui

#endif  // OXLI_UI_CONSOLE_WRITER_H_
