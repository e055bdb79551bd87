/*
 * Moves client output from the network thread to writer threads, each running its own io_context.
 * Hand-overs collect in a writer's staged list; Flush moves them to its inbox under the mutex and
 * posts a drain unless one is pending. The drain updates each stream's state, then writes the
 * streams that can take more. Outcomes go back as posts to the network io_context.
 */
#include "host/output_writers.h"

#include "host/platform.h"

namespace oxli::host {
namespace {

// Buffers in one gather write; queued ranges merge, so few are needed.
constexpr std::size_t kMaxBuffersPerWrite = 64;
// Hand-over lists that grew past this in a burst give their memory back.
constexpr std::size_t kRetainedItems = 256;

template <typename T>
void ClearAndTrim(std::vector<T>& items) {
  if (items.capacity() > kRetainedItems) {
    std::vector<T>().swap(items);
  } else {
    items.clear();
  }
}

}  // namespace

OutputWriters::OutputWriters(boost::asio::io_context& network, int count,
                             Reports reports)
    : network_(network), reports_(std::move(reports)) {
  for (int i = 0; i < count; ++i) {
    auto writer = std::make_unique<Writer>();
    // The writer is on the heap, so this reference stays valid as the vector grows; the work guard
    // keeps an idle run() from returning.
    writer->thread = std::thread([&io = writer->io] { io.run(); });
    writers_.push_back(std::move(writer));
  }
}

OutputWriters::~OutputWriters() {
  for (auto& writer : writers_) {
    writer->work.reset();
    writer->io.stop();
    writer->thread.join();
  }
}

int OutputWriters::WriterFor(int slot) const {
  // Needs at least one writer; with 3, slot 7 goes to writer 1.
  return slot % static_cast<int>(writers_.size());
}

void OutputWriters::Hand(const StreamPtr& stream, OutputQueue output) {
  Stage(stream, std::move(output), Item::Kind::kOutput);
}

void OutputWriters::Writable(const StreamPtr& stream) {
  Stage(stream, OutputQueue(), Item::Kind::kWritable);
}

void OutputWriters::Retire(const StreamPtr& stream) {
  Stage(stream, OutputQueue(), Item::Kind::kRetire);
}

void OutputWriters::Stage(const StreamPtr& stream, OutputQueue output,
                          Item::Kind kind) {
  writers_[static_cast<std::size_t>(stream->writer_)]->staged.push_back(
      {stream, std::move(output), kind});
}

void OutputWriters::Flush() {
  for (auto& writer : writers_) {
    if (writer->staged.empty()) continue;
    bool wake = false;
    {
      std::lock_guard lock(writer->mutex);
      // An empty inbox takes the whole list in one swap; otherwise items go behind those not yet
      // drained, which keeps their order.
      if (writer->inbox.empty()) {
        writer->inbox.swap(writer->staged);
      } else {
        for (Item& item : writer->staged) {
          writer->inbox.push_back(std::move(item));
        }
      }
      ClearAndTrim(writer->staged);
      wake = !writer->woken;
      writer->woken = true;
    }
    if (wake) {
      boost::asio::post(writer->io, [this, &w = *writer] { Drain(w); });
    }
  }
}

void OutputWriters::Drain(Writer& writer) {
  {
    std::lock_guard lock(writer.mutex);
    writer.taken.swap(writer.inbox);
    // Cleared under the lock that empties the inbox, so a Flush after this posts another drain and
    // no item is left waiting.
    writer.woken = false;
  }
  for (Item& item : writer.taken) {
    Stream& stream = *item.stream;
    if (item.kind == Item::Kind::kRetire) {
      // Answered even after a failed write, which stopped the stream already.
      stream.done_ = true;
      stream.pending_.Clear();
      Report(reports_.retired, item.stream);
      continue;
    }
    if (stream.done_) continue;
    if (item.kind == Item::Kind::kOutput) {
      stream.pending_.Append(std::move(item.output));
    } else {
      stream.blocked_ = false;
    }
    if (!stream.dirty_) {
      stream.dirty_ = true;
      writer.dirty.push_back(item.stream);
    }
  }
  ClearAndTrim(writer.taken);
  // Each stream is written once per drain, however many hand-overs it had.
  for (const StreamPtr& stream : writer.dirty) {
    stream->dirty_ = false;
    // A Retire later in the same batch has already set done_, so output handed over before it is
    // dropped.
    if (!stream->done_ && !stream->blocked_) Write(writer, stream);
  }
  ClearAndTrim(writer.dirty);
}

void OutputWriters::Write(Writer& writer, const StreamPtr& stream) {
  while (!stream->pending_.empty()) {
    writer.gather.clear();
    const std::size_t offered =
        stream->pending_.Gather(writer.gather, kMaxBuffersPerWrite);
    boost::system::error_code error;
    const std::size_t written = platform::SendSome(
        stream->handle_, writer.gather.data(), writer.gather.size(), error);
    // A full socket is no failure: with zero bytes written it falls through to the blocked case.
    if (error && error != std::errc::operation_would_block &&
        error != std::errc::resource_unavailable_try_again) {
      stream->done_ = true;
      stream->pending_.Clear();
      Report(reports_.failed, stream);
      return;
    }
    stream->pending_.Consume(written);
    stream->written_.fetch_add(written, std::memory_order_relaxed);
    // If 3000 of 5000 bytes were taken, the other 2000 stay in pending_ until Writable clears
    // blocked_. After a full write the loop gathers any ranges left.
    if (written < offered) {
      stream->blocked_ = true;
      Report(reports_.blocked, stream);
      return;
    }
  }
}

void OutputWriters::Report(const std::function<void(const StreamPtr&)>& report,
                           const StreamPtr& stream) {
  // The report is captured by reference, so this object must outlive the post; the copied pointer
  // keeps the stream alive until then.
  boost::asio::post(network_, [&report, stream] { report(stream); });
}

}  // namespace oxli::host
