#include "host/broadcast_buffer.h"

#include <algorithm>
#include <cstring>

namespace oxli::host {
namespace {

// Big enough that a burst of chat lines shares one block, small enough that
// a client far behind does not pin much.
constexpr std::size_t kBlockSize = 64 * 1024;

}  // namespace

struct BroadcastBuffer::Block {
  explicit Block(std::size_t size)
      : bytes(std::make_unique<char[]>(size)), capacity(size) {}

  std::unique_ptr<char[]> bytes;
  std::size_t capacity;
  std::size_t used = 0;
};

BroadcastBuffer::Range BroadcastBuffer::Append(std::string_view bytes) {
  if (!block_ || block_->capacity - block_->used < bytes.size()) {
    block_ = std::make_shared<Block>(std::max(kBlockSize, bytes.size()));
  }
  char* const at = block_->bytes.get() + block_->used;
  std::memcpy(at, bytes.data(), bytes.size());
  block_->used += bytes.size();
  return {block_, at, bytes.size()};
}

}  // namespace oxli::host
