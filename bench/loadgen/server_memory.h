#ifndef OXLI_BENCH_LOADGEN_SERVER_MEMORY_H_
#define OXLI_BENCH_LOADGEN_SERVER_MEMORY_H_

#include <cstdint>
#include <optional>

namespace oxli::loadgen {

// The resident set of a process, in KiB, from /proc; nothing when the process
// is gone.
std::optional<std::int64_t> ResidentKiB(int pid);

}  // namespace oxli::loadgen

#endif  // OXLI_BENCH_LOADGEN_SERVER_MEMORY_H_
