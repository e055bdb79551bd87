#ifndef OXLI_HOST_BROADCAST_BUFFER_H_
#define OXLI_HOST_BROADCAST_BUFFER_H_

#include <cstddef>
#include <memory>
#include <string_view>

#include "host/output_queue.h"

namespace oxli::host {

// Where broadcasts are copied, once each, back to back: the broadcasts a
// client is sent in a row are then one range of one block. A block is only
// ever appended to, never rewritten, so queued ranges of it stay valid for as
// long as a queue holds the block.
class BroadcastBuffer {
 public:
  struct Range {
    OutputQueue::Owner block;
    const char* data;
    std::size_t size;
  };

  Range Append(std::string_view bytes);

 private:
  struct Block;

  std::shared_ptr<Block> block_;
};

}  // namespace oxli::host

#endif  // OXLI_HOST_BROADCAST_BUFFER_H_
