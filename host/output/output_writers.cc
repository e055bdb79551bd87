/*
 * Moves output from the network thread to the writer threads and their answers back. Hand,
 * Writable, Finish and Retire stage items in order, Flush passes them to each writer's inbox and
 * wakes it, and Drain applies them to the outputs and then writes. Tell posts the outcome to the
 * network thread. An output's id picks its writer, so its items stay in one queue and its
 * writer-side fields need no lock.
 */
#include "host/output/output_writers.h"

#include <algorithm>

#include "base/platform.h"
#include "base/thread_check.h"

namespace oxli::host {
namespace {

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

// Drops the elements along with the memory, so callers must know that the list is empty.
template <typename T>
void Release(std::vector<T>& items) {
  std::vector<T>().swap(items);
}

}  // namespace

OutputWriters::OutputWriters(boost::asio::io_context& network, int count,
                             ClientOutput::Owner& owner)
    : network_(network), owner_(owner) {
  // At least one writer, since WriterFor divides by their number. Each is held by pointer, so the
  // io its thread refers to stays in place while the vector grows.
  for (int i = 0; i < std::max(count, 1); ++i) {
    auto writer = std::make_unique<Writer>();
    writer->thread = std::thread([&io = writer->io] {
      base::platform::NameThisThread("oxli-writer");
      io.run();
    });
    writers_.push_back(std::move(writer));
  }
}

OutputWriters::~OutputWriters() {
  for (auto& writer : writers_) {
    // Without the work guard and with stop, run returns even if handlers are left; the join must
    // follow before the Writer is destroyed.
    writer->work.reset();
    writer->io.stop();
    writer->thread.join();
  }
}

int OutputWriters::WriterFor(int id) const {
  // With 4 writers, ids 1, 5 and 9 share writer 1. An id must not be negative, because Stage uses
  // the remainder as an index.
  return id % static_cast<int>(writers_.size());
}

void OutputWriters::Hand(const std::shared_ptr<ClientOutput>& output,
                         OutputQueue bytes) {
  Stage(output, std::move(bytes), Item::Kind::kOutput);
}

void OutputWriters::Writable(const std::shared_ptr<ClientOutput>& output) {
  Stage(output, OutputQueue(), Item::Kind::kWritable);
}

void OutputWriters::Finish(const std::shared_ptr<ClientOutput>& output) {
  Stage(output, OutputQueue(), Item::Kind::kFinish);
}

void OutputWriters::Retire(const std::shared_ptr<ClientOutput>& output) {
  Stage(output, OutputQueue(), Item::Kind::kRetire);
}

void OutputWriters::Stage(const std::shared_ptr<ClientOutput>& output,
                          OutputQueue bytes, Item::Kind kind) {
  OXLI_EXPECT_THREAD(network_.get_executor());
  writers_[static_cast<std::size_t>(WriterFor(output->id_))]->staged.push_back(
      {output, std::move(bytes), kind});
}

void OutputWriters::Flush() {
  OXLI_EXPECT_THREAD(network_.get_executor());
  for (auto& writer : writers_) {
    if (writer->staged.empty()) continue;
    bool wake = false;
    {
      base::MutexLock lock(writer->mutex);
      // An empty inbox trades buffers with staged, which moves no items under the lock. Otherwise
      // the new items go behind those waiting, to keep each output's order.
      if (writer->inbox.empty()) {
        writer->inbox.swap(writer->staged);
      } else {
        for (Item& item : writer->staged) {
          writer->inbox.push_back(std::move(item));
        }
      }
      // Two flushes before the writer gets to run post one Drain. Drain resets woken under the
      // same lock as it takes the inbox, so an item is either in that batch or causes a new
      // wake-up.
      wake = !writer->woken;
      writer->woken = true;
    }
    ClearAndTrim(writer->staged);
    if (wake) {
      boost::asio::post(writer->io, [this, &w = *writer] { Drain(w); });
    }
  }
}

void OutputWriters::ReleaseIdleMemory(std::function<void()> then) {
  OXLI_EXPECT_THREAD(network_.get_executor());
  // Its deleter runs when the last writer drops its copy.
  const std::shared_ptr<void> last_one_done(
      nullptr, [then = std::move(then)](void*) { then(); });
  for (auto& writer : writers_) {
    if (writer->staged.empty()) Release(writer->staged);
    boost::asio::post(writer->io, [&w = *writer, last_one_done] {
      OXLI_EXPECT_THREAD(w.io.get_executor());
      {
        base::MutexLock lock(w.mutex);
        // Hand-overs still waiting are the next drain's to take.
        if (w.inbox.empty()) Release(w.inbox);
      }
      // Both lists are empty here: Drain clears them before it returns and runs on this same
      // thread.
      Release(w.taken);
      Release(w.dirty);
    });
  }
}

void OutputWriters::Drain(Writer& writer) {
  OXLI_EXPECT_THREAD(writer.io.get_executor());
  {
    base::MutexLock lock(writer.mutex);
    writer.taken.swap(writer.inbox);
    writer.woken = false;
  }
  for (Item& item : writer.taken) {
    ClientOutput& output = *item.output;
    if (item.kind == Item::Kind::kRetire) {
      // Answered even when the output stopped already (a failed write, or
      // everything sent after Finish), so its descriptor always closes.
      output.done_ = true;
      output.pending_.Clear();
      Tell(item.output, &ClientOutput::OnRetired);
      continue;
    }
    // Bytes handed over after a failure or a completed finish are dropped.
    if (output.done_) continue;
    switch (item.kind) {
      case Item::Kind::kOutput:
        output.pending_.Append(std::move(item.bytes));
        break;
      case Item::Kind::kWritable:
        output.blocked_ = false;
        break;
      case Item::Kind::kFinish:
        output.finishing_ = true;
        break;
      case Item::Kind::kRetire:
        break;
    }
    if (!output.dirty_) {
      output.dirty_ = true;
      // This reference keeps the output alive once taken is cleared below.
      writer.dirty.push_back(item.output);
    }
  }
  ClearAndTrim(writer.taken);
  // Each output is written once per drain, however many hand-overs it had.
  for (const std::shared_ptr<ClientOutput>& output : writer.dirty) {
    output->dirty_ = false;
    // A retire later in the same batch may have set done_ after the output was listed. A blocked
    // output keeps its bytes until a Writable clears the flag.
    if (output->done_ || output->blocked_) continue;
    output->WritePending();
    if (output->done_) {
      Tell(output, &ClientOutput::OnWriteFailed);
    } else if (output->blocked_) {
      Tell(output, &ClientOutput::OnBlocked);
    } else if (output->finishing_) {
      // Set before the answer is posted: from here on the writer does not use the descriptor, so
      // the network thread may close it.
      output->done_ = true;
      Tell(output, &ClientOutput::OnRetired);
    }
  }
  ClearAndTrim(writer.dirty);
}

template <typename Answer>
void OutputWriters::Tell(const std::shared_ptr<ClientOutput>& output,
                         Answer answer) {
  // The copied pointer keeps the output alive until its answer has run.
  boost::asio::post(network_, [output, answer] { (output.get()->*answer)(); });
}

}  // namespace oxli::host
