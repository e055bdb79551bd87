/*
 * Turns latency samples in nanoseconds into three figures in microseconds, all of them 0 when
 * there are no samples.
 */
#ifndef OXLI_BENCH_LOADGEN_LATENCY_SUMMARY_H_
#define OXLI_BENCH_LOADGEN_LATENCY_SUMMARY_H_

#include <cstdint>
#include <vector>

namespace oxli::loadgen {

struct LatencySummary {
  double p50_us = 0;
  double p99_us = 0;
  double max_us = 0;
};

// Reorders the samples.
LatencySummary Summarize(std::vector<std::int64_t>& samples_ns);

}  // namespace oxli::loadgen

#endif  // OXLI_BENCH_LOADGEN_LATENCY_SUMMARY_H_
