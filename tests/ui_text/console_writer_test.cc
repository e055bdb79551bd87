#include "ui/console_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "tests/support/run_detached.h"

namespace oxli::ui {
namespace {

using std::chrono::milliseconds;
using testing::RunDetached;

// A stream whose reader is away until Open: a write waits there, as it does
// on a full pipe nobody drains.
class GatedBuffer : public std::streambuf {
 public:
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void WaitUntilAWriteWaits() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return waiting_; });
  }
  // Until the stream holds text from its start, in full.
  void WaitForText(const std::string& text) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return text_ == text; });
  }
  std::string text() const {
    std::lock_guard lock(mutex_);
    return text_;
  }

 protected:
  std::streamsize xsputn(const char* data, std::streamsize size) override {
    std::unique_lock lock(mutex_);
    waiting_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
    text_.append(data, static_cast<std::size_t>(size));
    changed_.notify_all();
    return size;
  }
  int_type overflow(int_type c) override {
    const char byte = traits_type::to_char_type(c);
    return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool waiting_ = false;
  bool open_ = false;
  std::string text_;
};

// A stream whose reader has gone: every write fails.
class BrokenBuffer : public std::streambuf {
 protected:
  std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
  int_type overflow(int_type) override { return traits_type::eof(); }
};

TEST(ConsoleWriterTest, WritesEveryLineInOrder) {
  std::ostringstream out;
  ConsoleWriter writer(out);
  for (const char* line : {"one", "", "three"}) writer.WriteLine(line);
  EXPECT_TRUE(writer.Finish(milliseconds(10'000)));
  EXPECT_EQ(out.str(), "one\n\nthree\n");
  EXPECT_FALSE(writer.failed());
}

// A writer with a queue of queue_bytes whose first line, "first", waits in
// the stream until the buffer opens.
struct WaitingConsole {
  explicit WaitingConsole(std::size_t queue_bytes) : writer(out, queue_bytes) {
    writer.WriteLine("first");
    buffer.WaitUntilAWriteWaits();
  }

  GatedBuffer buffer;
  std::ostream out{&buffer};
  ConsoleWriter writer;
};

// While a write waits, the queue keeps the newest lines that fit in its
// bytes; the notice stands where the dropped lines were, once.
TEST(ConsoleWriterTest, DropsTheOldestLinesWhileTheStreamWaits) {
  WaitingConsole console(9);
  for (const char* line : {"l1", "l2", "l3", "l4", "l5", "l6"}) {
    console.writer.WriteLine(line);
  }
  console.buffer.Open();
  const std::string after_the_wait =
      "first\n"
      "> 3 lines were dropped while the console was not read.\n"
      "l4\nl5\nl6\n";
  console.buffer.WaitForText(after_the_wait);
  // A batch after the one with the notice has none of its own.
  console.writer.WriteLine("later");
  EXPECT_TRUE(console.writer.Finish(milliseconds(10'000)));
  EXPECT_EQ(console.buffer.text(), after_the_wait + "later\n");
}

// What is left of many lines after the wait: the newest that fit, and the
// newest line always, however long.
TEST(ConsoleWriterTest, KeepsTheNewestLinesThatFit) {
  std::vector<std::string> many;
  for (int i = 0; i < 1000; ++i) many.push_back("n" + std::to_string(i));
  const struct {
    std::size_t queue_bytes;
    std::vector<std::string> lines;
    std::string after_first;
  } kCases[] = {
      // Far more lines than the queue holds: the dropped ones are cut off
      // its buffer many times over.
      {10, many,
       "> 998 lines were dropped while the console was not read.\n"
       "n998\nn999\n"},
      {4,
       {"a", "longer than the queue"},
       "> 1 line was dropped while the console was not read.\n"
       "longer than the queue\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.queue_bytes);
    WaitingConsole console(c.queue_bytes);
    for (const std::string& line : c.lines) console.writer.WriteLine(line);
    console.buffer.Open();
    EXPECT_TRUE(console.writer.Finish(milliseconds(10'000)));
    EXPECT_EQ(console.buffer.text(), "first\n" + c.after_first);
  }
}

TEST(ConsoleWriterTest, StopsWritingAfterAWriteFails) {
  BrokenBuffer buffer;
  std::ostream out(&buffer);
  ConsoleWriter writer(out);
  writer.WriteLine("lost");
  while (!writer.failed()) std::this_thread::yield();
  writer.WriteLine("after the failure");
  EXPECT_TRUE(writer.Finish(milliseconds(10'000)));
  EXPECT_TRUE(out.bad());
}

TEST(ConsoleWriterTest, FinishGivesUpOnAStreamThatStillWaits) {
  GatedBuffer buffer;
  std::ostream out(&buffer);
  ConsoleWriter writer(out);
  writer.WriteLine("held up");
  buffer.WaitUntilAWriteWaits();
  EXPECT_FALSE(writer.Finish(milliseconds(50)));
  writer.WriteLine("after finishing");
  buffer.Open();
  EXPECT_TRUE(writer.Finish(milliseconds(10'000)));
  EXPECT_EQ(buffer.text(), "held up\n");
}

// Finishing a writer with nothing queued waits for nothing: neither the
// gathering after a write nor the grace. Both are an hour here, so a finish
// that waits for either misses a bound that is ample for one that does not.
constexpr std::chrono::hours kAnHour{1};
constexpr std::chrono::seconds kBound{10};

TEST(ConsoleWriterTest, FinishingAnIdleWriterReturnsAtOnce) {
  for (const bool wrote : {false, true}) {
    struct Idle {
      GatedBuffer buffer;
      std::ostream out{&buffer};
      ConsoleWriter writer{out, ConsoleWriter::kQueueBytes, kAnHour};
    };
    auto idle = std::make_unique<Idle>();
    idle->buffer.Open();
    if (wrote) {
      idle->writer.WriteLine("said");
      idle->buffer.WaitForText("said\n");
    }
    std::future<bool> finished = RunDetached(
        [&writer = idle->writer] { return writer.Finish(kAnHour); });
    if (finished.wait_for(kBound) != std::future_status::ready) {
      // The finish still runs and uses the writer.
      idle.release();
      ADD_FAILURE() << "finishing waited, wrote a line first: " << wrote;
      continue;
    }
    EXPECT_TRUE(finished.get()) << "wrote a line first: " << wrote;
  }
}

}  // namespace
}  // namespace oxli::ui
