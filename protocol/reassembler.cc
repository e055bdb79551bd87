/*
 * Empties the unfinished message's buffer, giving up its memory when it grew large.
 */
#include "protocol/reassembler.h"

namespace oxli::protocol {

void Reassembler::ReleaseUnfinished() {
  if (unfinished_.capacity() > kRetainedCapacity) {
    std::string().swap(unfinished_);
  } else {
    unfinished_.clear();
  }
}

}  // namespace oxli::protocol
