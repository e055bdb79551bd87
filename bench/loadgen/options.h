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

inline constexpr int kMaxRounds = 1000;

struct Options {
  Protocol protocol = Protocol::kOxli;
  std::uint16_t port = 4800;
  int clients = 100;
  // Oxli only: this many of the clients, the last ones, join as browsers do,
  // over a WebSocket on the room's port; the senders are never among them.
  int browsers = 0;
  // This many of the others, the last ones before the browsers, speak TLS
  // (the host's certificate unchecked).
  int tls = 0;
  int threads = 1;
  // Client connections are split over this many processes, so the clients
  // can outnumber one process's descriptor limit.
  int processes = 1;
  std::vector<Workload> workloads = {Workload::kJoin};
  // Connection attempts under way at once in each thread.
  int connect_window = 128;

  // Fan-out: each of `senders` clients sends `lines` lines of `bytes` bytes,
  // `rounds` times; a round ends when every client has all of its lines.
  // Rounds keep what a server must hold for one client small, whatever the
  // total.
  int senders = 10;
  int lines = 100;
  int bytes = 64;
  int rounds = 1;
  // Further rounds, up to kMaxRounds in all, until the rounds took this long:
  // a fast server's figure then rests on more than a few milliseconds.
  std::chrono::milliseconds min_fanout_time{0};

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
