#ifndef OXLI_BENCH_LOADGEN_PROCESS_GROUP_H_
#define OXLI_BENCH_LOADGEN_PROCESS_GROUP_H_

#include <sys/types.h>

#include <memory>
#include <vector>

#include "bench/loadgen/options.h"
#include "bench/loadgen/phase.h"
#include "bench/loadgen/swarm.h"

namespace oxli::loadgen {

// The clients split over this process and options.processes - 1 children,
// so that together they hold more connections than one process may. The
// first share, which holds every sender, stays in this process. Steps run in
// every process at once; their results are merged here.
class ProcessGroup {
 public:
  // Forks the children before any thread exists; a child runs the steps it
  // is told and never returns from here.
  explicit ProcessGroup(const Options& options);
  ~ProcessGroup();

  ProcessGroup(const ProcessGroup&) = delete;
  ProcessGroup& operator=(const ProcessGroup&) = delete;

  PhaseResult Run(const PhaseRequest& request);

 private:
  struct Child {
    pid_t pid = -1;
    int requests = -1;  // write end
    int results = -1;   // read end
  };

  [[noreturn]] static void ServeAsChild(const Options& options,
                                        const std::vector<int>& share,
                                        int requests, int results);

  std::vector<Child> children_;
  std::unique_ptr<Swarm> swarm_;
};

}  // namespace oxli::loadgen

#endif  // OXLI_BENCH_LOADGEN_PROCESS_GROUP_H_
