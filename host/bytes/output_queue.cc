/*
 * Holds output as ranges into shared buffers, without copying the bytes. Append adds at the back,
 * and Gather lists the front ranges without removing them. Consume then drops what was written, so
 * a partial write resumes mid-range.
 */
#include "host/bytes/output_queue.h"

#include <utility>

namespace oxli::host {

OutputQueue::OutputQueue(OutputQueue&& other) noexcept
    : ranges_(std::move(other.ranges_)),
      first_(std::exchange(other.first_, 0)),
      size_(std::exchange(other.size_, 0)) {
  other.ranges_.clear();
}

OutputQueue& OutputQueue::operator=(OutputQueue&& other) noexcept {
  ranges_ = std::move(other.ranges_);
  other.ranges_.clear();
  first_ = std::exchange(other.first_, 0);
  size_ = std::exchange(other.size_, 0);
  return *this;
}

void OutputQueue::Append(const Owner& owner, const char* data,
                         std::size_t size) {
  if (size == 0) return;
  size_ += static_cast<std::uint32_t>(size);
  if (ranges_.size() > first_) {
    Range& last = ranges_.back();
    // Adjacent addresses alone are not enough: a range's owner keeps only its own buffer alive.
    if (last.owner == owner && last.data + last.size == data) {
      last.size += size;
      return;
    }
  }
  ranges_.push_back({owner, data, size});
}

void OutputQueue::Append(OutputQueue&& other) {
  if (empty()) {
    *this = std::move(other);
    return;
  }
  for (std::size_t i = other.first_; i < other.ranges_.size(); ++i) {
    const Range& range = other.ranges_[i];
    Append(range.owner, range.data, range.size);
  }
  other.Clear();
}

std::size_t OutputQueue::Gather(std::vector<boost::asio::const_buffer>& buffers,
                                std::size_t max_buffers) const {
  std::size_t bytes = 0;
  for (std::size_t i = first_; i < ranges_.size() && i - first_ < max_buffers;
       ++i) {
    buffers.emplace_back(ranges_[i].data, ranges_[i].size);
    bytes += ranges_[i].size;
  }
  return bytes;
}

// bytes must not exceed size(). With ranges of 10 and 20 bytes, Consume(15) drops the first and
// leaves 15 in the second.
void OutputQueue::Consume(std::size_t bytes) {
  size_ -= static_cast<std::uint32_t>(bytes);
  while (bytes > 0) {
    Range& front = ranges_[first_];
    if (bytes < front.size) {
      front.data += bytes;
      front.size -= bytes;
      return;
    }
    bytes -= front.size;
    // The written range stays in the vector for now, so its hold on the buffer ends here.
    front.owner.reset();
    ++first_;
  }
  // An empty queue gives its memory back, so an idle client costs none.
  if (first_ == ranges_.size()) Clear();
}

void OutputQueue::Clear() {
  // Swapping with a temporary frees the capacity, which clear() would keep.
  Ranges().swap(ranges_);
  first_ = 0;
  size_ = 0;
}

}  // namespace oxli::host
