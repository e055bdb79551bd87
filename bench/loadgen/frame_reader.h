#ifndef OXLI_BENCH_LOADGEN_FRAME_READER_H_
#define OXLI_BENCH_LOADGEN_FRAME_READER_H_

#include <cstddef>
#include <cstdint>
#include <functional>

namespace oxli::loadgen {

// Takes the payload out of a server's WebSocket frames as they arrive, cut
// anywhere: unmasked frames, lengths of all three forms. The browsers of the
// load generator read this way, with the raw clients' large reads, so what
// is measured is the server, not a client library's per-message cost.
class FrameReader {
 public:
  using Payload = std::function<void(const char* bytes, std::size_t size)>;

  // False on a frame a server must not send (masked).
  bool Feed(const char* bytes, std::size_t size, const Payload& payload);

 private:
  unsigned char header_[10] = {};
  std::size_t header_size_ = 0;
  std::uint64_t payload_left_ = 0;
};

}  // namespace oxli::loadgen

#endif  // OXLI_BENCH_LOADGEN_FRAME_READER_H_
