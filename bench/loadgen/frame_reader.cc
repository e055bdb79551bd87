/*
 * Cuts WebSocket frames out of a byte stream that may break anywhere: header bytes are gathered
 * singly across calls, then the payload goes to the callback straight from the caller's buffer, in
 * as many pieces as the reads bring.
 */
#include "bench/loadgen/frame_reader.h"

#include <algorithm>

namespace oxli::loadgen {
namespace {

constexpr unsigned char kMasked = 0x80;

// The whole header's size, once its second byte is known.
std::size_t HeaderSize(unsigned char second) {
  const unsigned char length = second & 0x7f;
  if (length == 126) return 4;
  if (length == 127) return 10;
  return 2;
}

}  // namespace

bool FrameReader::Feed(const char* bytes, std::size_t size,
                       const Payload& payload) {
  while (size > 0) {
    if (payload_left_ > 0) {
      const auto taken = static_cast<std::size_t>(
          std::min<std::uint64_t>(payload_left_, size));
      payload(bytes, taken);
      payload_left_ -= taken;
      bytes += taken;
      size -= taken;
      continue;
    }
    header_[header_size_++] = static_cast<unsigned char>(*bytes++);
    --size;
    // The second byte must be in before HeaderSize can be asked; a length code of 126 then waits
    // for 4 bytes, 127 for 10.
    if (header_size_ < 2 || header_size_ < HeaderSize(header_[1])) continue;
    if ((header_[1] & kMasked) != 0) return false;
    const unsigned char short_length = header_[1] & 0x7f;
    std::uint64_t length = short_length;
    if (short_length >= 126) {
      length = 0;
      for (std::size_t i = 2; i < header_size_; ++i) {
        // Network byte order: the bytes 0x01 0x00 give 256.
        length = (length << 8) | header_[i];
      }
    }
    header_size_ = 0;
    payload_left_ = length;
  }
  return true;
}

}  // namespace oxli::loadgen
