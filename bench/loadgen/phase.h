#ifndef OXLI_BENCH_LOADGEN_PHASE_H_
#define OXLI_BENCH_LOADGEN_PHASE_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace oxli::loadgen {

using Clock = std::chrono::steady_clock;

// Times travel between processes as nanoseconds of the steady clock, which
// every process on the machine shares.
inline std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             Clock::now().time_since_epoch())
      .count();
}

// One step that every process runs on its own clients.
struct PhaseRequest {
  enum class Kind : std::int32_t { kJoin, kFanout, kLatency, kQuit };
  Kind kind = Kind::kQuit;
  // When the step began, for the latency step's sending schedule.
  std::int64_t start_ns = 0;
};

// What one worker, one process or the whole run saw of a step.
struct PhaseResult {
  // Empty unless the step failed.
  std::string error;
  // When the last client was done (joined, or had every line it expected).
  std::int64_t finish_ns = 0;
  std::uint64_t deliveries = 0;
  // The same for the browsers alone (0 without any), and the TLS clients.
  std::int64_t browser_finish_ns = 0;
  std::uint64_t browser_deliveries = 0;
  std::int64_t tls_finish_ns = 0;
  std::uint64_t tls_deliveries = 0;
  // And for the raw clients alone.
  std::int64_t raw_finish_ns = 0;
  std::vector<std::int64_t> latencies_ns;

  void Merge(PhaseResult&& other);
};

}  // namespace oxli::loadgen

#endif  // OXLI_BENCH_LOADGEN_PHASE_H_
