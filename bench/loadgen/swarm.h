#ifndef OXLI_BENCH_LOADGEN_SWARM_H_
#define OXLI_BENCH_LOADGEN_SWARM_H_

#include <memory>
#include <vector>

#include "bench/loadgen/options.h"
#include "bench/loadgen/phase.h"
#include "bench/loadgen/worker.h"

namespace oxli::loadgen {

// This process's clients, spread over the worker threads.
class Swarm {
 public:
  Swarm(const Options& options, const std::vector<int>& client_indices);

  // Runs the step on every worker; fails it when it outlasts the timeout.
  PhaseResult Run(const PhaseRequest& request);

 private:
  const Options& options_;
  int clients_ = 0;
  std::vector<std::unique_ptr<Worker>> workers_;
};

}  // namespace oxli::loadgen

#endif  // OXLI_BENCH_LOADGEN_SWARM_H_
