// Load generator for chat servers: joins many clients to one room (or IRC
// channel) on loopback and measures join time, memory, fan-out and latency.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "bench/loadgen/latency_summary.h"
#include "bench/loadgen/options.h"
#include "bench/loadgen/process_group.h"
#include "bench/loadgen/server_memory.h"

namespace {

using oxli::loadgen::NowNs;
using oxli::loadgen::Options;
using oxli::loadgen::PhaseRequest;
using oxli::loadgen::PhaseResult;
using oxli::loadgen::Workload;

// Flushed line by line, so a script reading the output sees each figure at once and keeps those
// printed before a later step fails.
void Report(const std::string& name, double value) {
  std::printf("%s=%.6g\n", name.c_str(), value);
  std::fflush(stdout);
}

// Puts the error on stdout among the results as well as on stderr. Both are flushed here, as _Exit
// need not do it.
[[noreturn]] void FailStep(const std::string& step, const std::string& error) {
  std::printf("error=%s: %s\n", step.c_str(), error.c_str());
  std::fflush(stdout);
  std::cerr << "oxli_loadgen: " << step << ": " << error << std::endl;
  // Skips the clean-up: the server may be wedged, and the children follow
  // on their closed pipes.
  std::_Exit(1);
}

// Two letters from the process id, so runs with nearby ids differ: 1234 gives 1234 % 26 = 12 and
// 47 % 26 = 21, "mv". Tags repeat every 676 ids.
std::string NickTag() {
  static constexpr char kDigits[] = "abcdefghijklmnopqrstuvwxyz";
  const auto pid = static_cast<unsigned>(::getpid());
  return {kDigits[pid % 26], kDigits[(pid / 26) % 26]};
}

bool Wants(const Options& options, Workload workload) {
  return std::find(options.workloads.begin(), options.workloads.end(),
                   workload) != options.workloads.end();
}

oxli::loadgen::Resident ServerMemory(const Options& options) {
  const auto resident = oxli::loadgen::ResidentOf(*options.server_pid);
  if (!resident) FailStep("memory", "the server process is gone");
  return *resident;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::cout << oxli::loadgen::UsageText();
    return 0;
  }
  if (const auto problem = oxli::loadgen::ParseOptions(args, options)) {
    std::cerr << "oxli_loadgen: " << *problem << "\n"
              << oxli::loadgen::UsageText();
    return 2;
  }
  options.nick_tag = NickTag();
  oxli::loadgen::ProcessGroup group(options);
  Report("clients", options.clients);

  const oxli::loadgen::Resident before = Wants(options, Workload::kMemory)
                                             ? ServerMemory(options)
                                             : oxli::loadgen::Resident{};

  const std::int64_t join_start = NowNs();
  const PhaseResult joined = group.Run({PhaseRequest::Kind::kJoin, join_start});
  if (!joined.error.empty()) FailStep("join", joined.error);
  Report("join_s", static_cast<double>(joined.finish_ns - join_start) / 1e9);

  if (Wants(options, Workload::kMemory)) {
    std::this_thread::sleep_for(options.settle);
    const oxli::loadgen::Resident joined_memory = ServerMemory(options);
    const auto per_client = [&options](std::int64_t before_kib,
                                       std::int64_t after_kib) {
      return static_cast<double>(after_kib - before_kib) * 1024.0 /
             options.clients;
    };
    Report("server_kib_before", static_cast<double>(before.all_kib));
    Report("server_kib_joined", static_cast<double>(joined_memory.all_kib));
    // What the clients cost is anonymous memory; the resident figure also
    // holds the code their join paged in for the first time.
    Report("bytes_per_client",
           per_client(before.anonymous_kib, joined_memory.anonymous_kib));
    Report("resident_bytes_per_client",
           per_client(before.all_kib, joined_memory.all_kib));
  }

  if (Wants(options, Workload::kFanout)) {
    // Only the rounds themselves count, not the pauses between them.
    double seconds = 0;
    double deliveries = 0;
    double raw_seconds = 0;
    double browser_seconds = 0;
    double browser_deliveries = 0;
    double tls_seconds = 0;
    double tls_deliveries = 0;
    const double min_seconds =
        static_cast<double>(options.min_fanout_time.count()) / 1000.0;
    for (int round = 0;
         round < options.rounds ||
         (seconds < min_seconds && round < oxli::loadgen::kMaxRounds);
         ++round) {
      const std::int64_t start = NowNs();
      const PhaseResult fanout =
          group.Run({PhaseRequest::Kind::kFanout, start});
      if (!fanout.error.empty()) FailStep("fanout", fanout.error);
      seconds += static_cast<double>(fanout.finish_ns - start) / 1e9;
      deliveries += static_cast<double>(fanout.deliveries);
      raw_seconds += static_cast<double>(fanout.raw_finish_ns - start) / 1e9;
      browser_seconds +=
          static_cast<double>(fanout.browser_finish_ns - start) / 1e9;
      browser_deliveries += static_cast<double>(fanout.browser_deliveries);
      tls_seconds += static_cast<double>(fanout.tls_finish_ns - start) / 1e9;
      tls_deliveries += static_cast<double>(fanout.tls_deliveries);
    }
    Report("fanout_s", seconds);
    Report("fanout_deliveries", deliveries);
    Report("deliveries_per_s", deliveries / seconds);
    // Each kind's deliveries over the time until its last client was done.
    if (options.browsers + options.tls > 0 &&
        options.browsers + options.tls < options.clients) {
      Report("raw_deliveries_per_s",
             (deliveries - browser_deliveries - tls_deliveries) / raw_seconds);
    }
    if (options.browsers > 0) {
      Report("browser_deliveries_per_s", browser_deliveries / browser_seconds);
    }
    if (options.tls > 0) {
      Report("tls_deliveries_per_s", tls_deliveries / tls_seconds);
    }
  }

  if (Wants(options, Workload::kLatency)) {
    PhaseResult latency = group.Run({PhaseRequest::Kind::kLatency, NowNs()});
    if (!latency.error.empty()) FailStep("latency", latency.error);
    const auto summary = oxli::loadgen::Summarize(latency.latencies_ns);
    Report("latency_samples", static_cast<double>(latency.latencies_ns.size()));
    Report("latency_p50_us", summary.p50_us);
    Report("latency_p99_us", summary.p99_us);
    Report("latency_max_us", summary.max_us);
    if (options.server_pid) {
      Report("server_kib", static_cast<double>(ServerMemory(options).all_kib));
    }
  }
  return 0;
}
