#ifndef OXLI_HOST_ROOM_SHARED_BYTES_H_
#define OXLI_HOST_ROOM_SHARED_BYTES_H_

#include <memory>
#include <string>
#include <string_view>

namespace oxli::host {

// One message, built once and shared by every client queue that sends it.
using SharedBytes = std::shared_ptr<const std::string>;

// A run of bytes inside a buffer that others share; owner keeps the buffer
// alive for as long as the slice is queued (none for static bytes).
struct SharedSlice {
  std::shared_ptr<const void> owner;
  std::string_view bytes;
};

}  // namespace oxli::host

#endif  // OXLI_HOST_ROOM_SHARED_BYTES_H_
