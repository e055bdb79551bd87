#include "bench/loadgen/terminator_scan.h"

#include <algorithm>
#include <bit>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace oxli::loadgen {
namespace {

constexpr std::ptrdiff_t kBlock = 64;

}  // namespace

TerminatorScan::TerminatorScan(const char* begin, const char* end,
                               char terminator)
    : block_(begin), end_(end), terminator_(terminator) {
  matches_ = begin < end ? MatchesAt(begin) : 0;
}

const char* TerminatorScan::Next() {
  while (matches_ == 0) {
    if (end_ - block_ <= kBlock) return nullptr;
    block_ += kBlock;
    matches_ = MatchesAt(block_);
  }
  const char* const found = block_ + std::countr_zero(matches_);
  matches_ &= matches_ - 1;
  return found;
}

std::uint64_t TerminatorScan::MatchesAt(const char* block) const {
  std::uint64_t matches = 0;
  const std::ptrdiff_t size = std::min(kBlock, end_ - block);
#if defined(__SSE2__)
  if (size == kBlock) {
    const __m128i wanted = _mm_set1_epi8(terminator_);
    for (int part = 0; part < 4; ++part) {
      const __m128i bytes =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * part));
      const auto bits = static_cast<std::uint32_t>(
          _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted)));
      matches |= static_cast<std::uint64_t>(bits) << (16 * part);
    }
    return matches;
  }
#endif
  for (std::ptrdiff_t i = 0; i < size; ++i) {
    if (block[i] == terminator_) matches |= std::uint64_t{1} << i;
  }
  return matches;
}

}  // namespace oxli::loadgen
