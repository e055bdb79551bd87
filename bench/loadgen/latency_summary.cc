/*
 * Reduces nanosecond samples to microsecond figures by partial sorting in the caller's vector, so
 * no copy is made.
 */
#include "bench/loadgen/latency_summary.h"

#include <algorithm>

namespace oxli::loadgen {
namespace {

double Quantile(std::vector<std::int64_t>& samples, double q) {
  // Rounds down to a real sample: with 1000 samples, 0.99 * 999 = 989.01 picks index 989.
  const auto rank =
      static_cast<std::size_t>(q * static_cast<double>(samples.size() - 1));
  std::nth_element(samples.begin(),
                   samples.begin() + static_cast<std::ptrdiff_t>(rank),
                   samples.end());
  return static_cast<double>(samples[rank]) / 1000.0;
}

}  // namespace

LatencySummary Summarize(std::vector<std::int64_t>& samples_ns) {
  // Quantile needs a sample: size() - 1 would wrap on an empty vector.
  if (samples_ns.empty()) return {};
  LatencySummary summary;
  summary.max_us = static_cast<double>(*std::max_element(samples_ns.begin(),
                                                         samples_ns.end())) /
                   1000.0;
  summary.p99_us = Quantile(samples_ns, 0.99);
  summary.p50_us = Quantile(samples_ns, 0.50);
  return summary;
}

}  // namespace oxli::loadgen
