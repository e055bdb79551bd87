#ifndef OXLI_HOST_BROADCAST_BUFFER_H_
#define OXLI_HOST_BROADCAST_BUFFER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "host/output_queue.h"
#include "host/shared_bytes.h"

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

  // Queues the bytes from position `from` to the end. `from` is at or after
  // the position of the last Forget.
  void Take(std::uint64_t from, OutputQueue& queue) const;

  // Appends every byte of the log, one slice per block.
  void Slices(std::vector<SharedSlice>& slices) const;

  // Every reader has taken everything: the log starts over at end().
  void Forget();

 private:
  struct Block;

  struct Span {
    OutputQueue::Owner block;
    const char* data;
    std::size_t size;
    std::uint64_t start;
  };

  std::shared_ptr<Block> block_;
  std::vector<Span> spans_;
  std::uint64_t end_ = 0;
};

}  // namespace oxli::host

#endif  // OXLI_HOST_BROADCAST_BUFFER_H_
