#ifndef OXLI_BENCH_LOADGEN_SERVER_MEMORY_H_
#define OXLI_BENCH_LOADGEN_SERVER_MEMORY_H_

#include <cstdint>
#include <optional>

namespace oxli::loadgen {

// What a process holds in memory, in KiB, from /proc.
struct Resident {
  // All of its resident pages (VmRSS).
  std::int64_t all_kib = 0;
  // Those not backed by a file (RssAnon): heap, stacks, anonymous maps; not
  // the program's code and libraries, which are paged in once, on first use.
  std::int64_t anonymous_kib = 0;
};

// Nothing when the process is gone.
std::optional<Resident> ResidentOf(int pid);

}  // namespace oxli::loadgen

#endif  // OXLI_BENCH_LOADGEN_SERVER_MEMORY_H_
