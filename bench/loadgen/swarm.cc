/*
 * Deals this process's clients out to workers and runs a step on all of them at once. Run hands
 * each worker a callback that merges its result into a shared Collector, then sleeps until the
 * last callback wakes it or the timeout passes.
 */
#include "bench/loadgen/swarm.h"

#include <condition_variable>
#include <mutex>

namespace oxli::loadgen {
namespace {

// Collects the workers' results; shared with them, so a worker that finishes
// after a timeout still has somewhere to report.
struct Collector {
  std::mutex mutex;
  std::condition_variable finished;
  std::size_t remaining = 0;
  PhaseResult merged;
};

}  // namespace

Swarm::Swarm(const Options& options, const std::vector<int>& client_indices)
    : options_(options), clients_(static_cast<int>(client_indices.size())) {
  // No more threads than clients, so no worker is left empty. Without clients there are no
  // workers, and Run returns an empty result at once.
  const std::size_t threads = std::min<std::size_t>(
      static_cast<std::size_t>(options.threads), client_indices.size());
  std::vector<std::vector<int>> shares(threads);
  for (std::size_t i = 0; i < client_indices.size(); ++i) {
    // Dealt in turn: with 2 threads, clients 0-4 split into 0, 2, 4 and 1, 3.
    shares[i % threads].push_back(client_indices[i]);
  }
  for (auto& share : shares) {
    workers_.push_back(std::make_unique<Worker>(options, std::move(share)));
  }
}

PhaseResult Swarm::Run(const PhaseRequest& request) {
  auto collector = std::make_shared<Collector>();
  // Set in full before the first Start, or an early finisher could bring it to 0 too soon.
  collector->remaining = workers_.size();
  for (auto& worker : workers_) {
    worker->Start(request, [collector](PhaseResult result) {
      std::lock_guard lock(collector->mutex);
      collector->merged.Merge(std::move(result));
      if (--collector->remaining == 0) collector->finished.notify_all();
    });
  }
  std::unique_lock lock(collector->mutex);
  if (collector->finished.wait_for(lock, options_.timeout, [&collector] {
        return collector->remaining == 0;
      })) {
    return std::move(collector->merged);
  }
  // Timed out: the message is built from the workers' own counters, as the merged result is
  // incomplete.
  int done = 0;
  std::uint64_t received = 0;
  for (const auto& worker : workers_) {
    done += worker->clients_done();
    received += worker->received();
  }
  PhaseResult timed_out;
  timed_out.error = "timed out after " +
                    std::to_string(options_.timeout.count()) + " s with " +
                    std::to_string(done) + " of " + std::to_string(clients_) +
                    " clients through, " + std::to_string(received) +
                    " chat lines received in all";
  return timed_out;
}

}  // namespace oxli::loadgen
