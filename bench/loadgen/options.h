#ifndef OXLI_BENCH_LOADGEN_OPTIONS_H_
#define OXLI_BENCH_LOADGEN_OPTIONS_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bench/loadgen/dialect.h"

namespace oxli::loadgen {

// The steps a run can take, always in this order, on the same clients.
enum class Workload { kJoin, kMemory, kFanout, kLatency };

struct Options {
  Protocol protocol = Protocol::kOxli;
  std::uint16_t port = 4800;
  int clients = 100;
  int threads = 1;
  // Client connections are split over this many processes, so the clients
  // can outnumber one process's descriptor limit.
  int processes = 1;
  std::vector<Workload> workloads = {Workload::kJoin};

  // Fan-out: each of `senders` clients sends `lines` lines of `bytes` bytes.
  int senders = 10;
  int lines = 100;
  int bytes = 64;

  // Latency: `latency_lines` lines in all, offered at `rate` lines a second
  // by `latency_senders` clients in turn.
  int latency_lines = 1000;
  double rate = 1000;
  int latency_senders = 10;

  // Server whose memory the memory step reads.
  std::optional<int> server_pid;
  // How long the clients stay idle before the memory step reads.
  std::chrono::milliseconds settle{1000};

  // Appended to every nickname, so runs that overlap on one server differ.
  std::string nick_tag;

  // Every step fails when it takes longer than this.
  std::chrono::seconds timeout{60};
};

// Parses the command line; on a mistake returns the message to show.
std::optional<std::string> ParseOptions(const std::vector<std::string>& args,
                                        Options& options);

std::string UsageText();

}  // namespace oxli::loadgen

#endif  // OXLI_BENCH_LOADGEN_OPTIONS_H_
