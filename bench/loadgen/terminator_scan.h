#ifndef OXLI_BENCH_LOADGEN_TERMINATOR_SCAN_H_
#define OXLI_BENCH_LOADGEN_TERMINATOR_SCAN_H_

#include <cstdint>

namespace oxli::loadgen {

// Walks every place of one byte in a buffer, in order. At full fan-out a
// load generator thread splits over a hundred million messages a second of
// 25 to 100 bytes each; a memchr call per message was its largest cost, and
// the extension's SEQ before each event doubled it. This compares 64 bytes
// at a time and walks the matches as bits, so the cost is per byte, as the
// host's is, not per message.
class TerminatorScan {
 public:
  TerminatorScan(const char* begin, const char* end, char terminator);

  // The next place of the byte, or nullptr past the last one.
  const char* Next();

 private:
  // Bit i: the byte at block_ + i is the terminator.
  std::uint64_t MatchesAt(const char* block) const;

  const char* block_;
  const char* const end_;
  const char terminator_;
  std::uint64_t matches_;
};

}  // namespace oxli::loadgen

#endif  // OXLI_BENCH_LOADGEN_TERMINATOR_SCAN_H_
