#ifndef OXLI_HOST_ROOM_BROADCAST_BUFFER_H_
#define OXLI_HOST_ROOM_BROADCAST_BUFFER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "host/room/shared_bytes.h"

namespace oxli::host {

// The broadcasts since every client last caught up, each copied in once,
// back to back. A broadcast then costs one copy whatever the number of
// clients: each client only remembers how far it has taken the log, and
// takes the rest as one range per block when its output is next written.
// Blocks are only ever appended to, never rewritten, so the ranges queues
// hold of them stay valid for as long as a queue holds the block.
class BroadcastBuffer {
 public:
  // The position after every byte appended so far.
  std::uint64_t end() const { return end_; }

  void Append(std::string_view bytes);

  // Queues the bytes from position `from` to the end, one range per block,
  // with queue.Append(owner, data, size). `from` is at or after the position
  // of the last Forget.
  template <typename Queue>
  void Take(std::uint64_t from, Queue& queue) const {
    for (const Span& span : spans_) {
      const std::uint64_t span_end = span.start + span.size;
      if (span_end <= from) continue;
      const auto skip =
          static_cast<std::size_t>(from > span.start ? from - span.start : 0);
      queue.Append(span.block, span.data + skip, span.size - skip);
    }
  }

  // Appends every byte of the log, one slice per block.
  void Slices(std::vector<SharedSlice>& slices) const;

  // The position of the first byte still kept; end() when none is.
  std::uint64_t begin() const {
    return spans_.empty() ? end_ : spans_.front().start;
  }

  // Every reader has taken everything before position: the bytes before it
  // go, block by block (a block partly before it stays whole).
  void ForgetBefore(std::uint64_t position);

 private:
  struct Block;

  struct Span {
    std::shared_ptr<const void> block;
    const char* data;
    std::size_t size;
    std::uint64_t start;
  };

  std::shared_ptr<Block> block_;
  std::vector<Span> spans_;
  std::uint64_t end_ = 0;
};

}  // namespace oxli::host

#endif  // OXLI_HOST_ROOM_BROADCAST_BUFFER_H_
