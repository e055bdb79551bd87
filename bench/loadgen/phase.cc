#include "bench/loadgen/phase.h"

#include <algorithm>

namespace oxli::loadgen {

void PhaseResult::Merge(PhaseResult&& other) {
  if (error.empty()) error = std::move(other.error);
  finish_ns = std::max(finish_ns, other.finish_ns);
  deliveries += other.deliveries;
  browser_finish_ns = std::max(browser_finish_ns, other.browser_finish_ns);
  browser_deliveries += other.browser_deliveries;
  tls_finish_ns = std::max(tls_finish_ns, other.tls_finish_ns);
  tls_deliveries += other.tls_deliveries;
  raw_finish_ns = std::max(raw_finish_ns, other.raw_finish_ns);
  latencies_ns.insert(latencies_ns.end(), other.latencies_ns.begin(),
                      other.latencies_ns.end());
}

}  // namespace oxli::loadgen
