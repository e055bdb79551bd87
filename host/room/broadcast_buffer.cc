#include "host/room/broadcast_buffer.h"

#include <algorithm>
#include <cstring>

#include "base/platform.h"

namespace oxli::host {
namespace {

// Big enough that a burst of chat lines shares one block, small enough that
// a client far behind does not pin much.
constexpr std::size_t kBlockSize = 64 * 1024;

}  // namespace

// Straight from the system, not the heap: a block lives until the slowest
// client has written it, and on the heap it would leave holes among the
// clients' small records once it goes.
struct BroadcastBuffer::Block {
  explicit Block(std::size_t size)
      : bytes(static_cast<char*>(base::platform::AllocatePages(size))),
        capacity(size) {}
  ~Block() { base::platform::FreePages(bytes, capacity); }

  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;

  char* const bytes;
  const std::size_t capacity;
  std::size_t used = 0;
};

void BroadcastBuffer::Append(std::string_view bytes) {
  if (bytes.empty()) return;
  if (!block_ || block_->capacity - block_->used < bytes.size()) {
    block_ = std::make_shared<Block>(std::max(kBlockSize, bytes.size()));
  }
  char* const at = block_->bytes + block_->used;
  std::memcpy(at, bytes.data(), bytes.size());
  block_->used += bytes.size();
  if (!spans_.empty() && spans_.back().block == block_ &&
      spans_.back().data + spans_.back().size == at) {
    spans_.back().size += bytes.size();
  } else {
    spans_.push_back({block_, at, bytes.size(), end_});
  }
  end_ += bytes.size();
}

void BroadcastBuffer::Slices(std::vector<SharedSlice>& slices) const {
  for (const Span& span : spans_) {
    slices.push_back({span.block, std::string_view(span.data, span.size)});
  }
}

void BroadcastBuffer::ForgetBefore(std::uint64_t position) {
  const auto kept =
      std::find_if(spans_.begin(), spans_.end(), [position](const Span& span) {
        return span.start + span.size > position;
      });
  spans_.erase(spans_.begin(), kept);
}

}  // namespace oxli::host
