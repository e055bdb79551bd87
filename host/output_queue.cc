/*
 * Keeps output as ranges of bytes, each with the owner of its memory, so bytes are not copied:
 * Append adds at the back, Gather lists ranges for one write, Consume drops what was written.
 */
#include "host/output_queue.h"

namespace oxli::host {
namespace {

// A queue that grew past this while a client was behind gives the memory
// back once it is empty, so an idle client stays small.
constexpr std::size_t kRetainedRanges = 4;

}  // namespace

void OutputQueue::Append(const Owner& owner, const char* data,
                         std::size_t size) {
  if (size == 0) return;
  size_ += size;
  if (ranges_.size() > first_) {
    Range& last = ranges_.back();
    // Bytes that continue the last range of the same owner extend it: 10 bytes, then the 5 right
    // behind them, make one range of 15.
    if (last.owner == owner && last.data + last.size == data) {
      last.size += size;
      return;
    }
  }
  ranges_.push_back({owner, data, size});
}

std::size_t OutputQueue::Gather(std::vector<asio::const_buffer>& buffers,
                                std::size_t max_buffers) const {
  std::size_t bytes = 0;
  for (std::size_t i = first_;
       i < ranges_.size() && i - first_ < max_buffers; ++i) {
    buffers.emplace_back(ranges_[i].data, ranges_[i].size);
    bytes += ranges_[i].size;
  }
  return bytes;
}

// bytes must not exceed what is queued. With ranges of 10 and 5, consuming 12 releases the first
// owner and leaves the last 3 bytes.
void OutputQueue::Consume(std::size_t bytes) {
  size_ -= bytes;
  while (bytes > 0) {
    Range& front = ranges_[first_];
    if (bytes < front.size) {
      front.data += bytes;
      front.size -= bytes;
      return;
    }
    bytes -= front.size;
    front.owner.reset();
    ++first_;
  }
  if (first_ == ranges_.size()) {
    if (ranges_.capacity() > kRetainedRanges) {
      std::vector<Range>().swap(ranges_);
    } else {
      ranges_.clear();
    }
    first_ = 0;
  }
}

void OutputQueue::Clear() {
  std::vector<Range>().swap(ranges_);
  first_ = 0;
  size_ = 0;
}

}  // namespace oxli::host
