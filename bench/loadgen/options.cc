#include "bench/loadgen/options.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <sstream>
#include <string_view>

namespace oxli::loadgen {
namespace {

// Accepts the text only when the whole of it is a number that fits the type: "12x" and "+5" fail,
// and so does 70000 for the 16-bit port.
template <typename Number>
bool ReadNumber(std::string_view text, Number& value) {
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

std::optional<Protocol> ReadProtocol(std::string_view text) {
  if (text == "oxli") return Protocol::kOxli;
  if (text == "oxli-extension") return Protocol::kOxliExtension;
  if (text == "irc") return Protocol::kIrc;
  if (text == "relay") return Protocol::kRelay;
  return std::nullopt;
}

// One unknown name rejects the whole list. An empty item, as in "join,,memory", counts as an
// unknown name too.
std::optional<std::vector<Workload>> ReadWorkloads(const std::string& text) {
  static const std::map<std::string, Workload> kNames = {
      {"join", Workload::kJoin},
      {"memory", Workload::kMemory},
      {"fanout", Workload::kFanout},
      {"latency", Workload::kLatency}};
  std::vector<Workload> chosen;
  std::istringstream list(text);
  std::string name;
  while (std::getline(list, name, ',')) {
    const auto found = kNames.find(name);
    if (found == kNames.end()) return std::nullopt;
    chosen.push_back(found->second);
  }
  // Every step needs joined clients; join runs first whether named or not.
  std::erase(chosen, Workload::kJoin);
  // The sort puts the steps in the order of the enum, which is the order they run in:
  // "latency,fanout" becomes join, fanout, latency. Another name given twice stays in twice, which
  // changes nothing for callers that only search the list.
  chosen.insert(chosen.begin(), Workload::kJoin);
  std::sort(chosen.begin(), chosen.end());
  return chosen;
}

}  // namespace

std::optional<std::string> ParseOptions(const std::vector<std::string>& args,
                                        Options& options) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& flag = args[i];
    if (i + 1 >= args.size()) return "missing value after " + flag;
    const std::string& value = args[++i];
    bool ok = true;
    if (flag == "--protocol") {
      const auto protocol = ReadProtocol(value);
      ok = protocol.has_value();
      if (ok) options.protocol = *protocol;
    } else if (flag == "--workloads") {
      const auto workloads = ReadWorkloads(value);
      ok = workloads.has_value();
      if (ok) options.workloads = *workloads;
    } else if (flag == "--port") {
      ok = ReadNumber(value, options.port) && options.port > 0;
    } else if (flag == "--clients") {
      ok = ReadNumber(value, options.clients) && options.clients > 0;
    } else if (flag == "--browsers") {
      ok = ReadNumber(value, options.browsers) && options.browsers >= 0;
    } else if (flag == "--tls") {
      ok = ReadNumber(value, options.tls) && options.tls >= 0;
    } else if (flag == "--threads") {
      ok = ReadNumber(value, options.threads) && options.threads > 0;
    } else if (flag == "--connect-window") {
      ok = ReadNumber(value, options.connect_window) &&
           options.connect_window > 0;
    } else if (flag == "--processes") {
      ok = ReadNumber(value, options.processes) && options.processes > 0;
    } else if (flag == "--senders") {
      ok = ReadNumber(value, options.senders) && options.senders > 0;
    } else if (flag == "--lines") {
      ok = ReadNumber(value, options.lines) && options.lines > 0;
    } else if (flag == "--rounds") {
      ok = ReadNumber(value, options.rounds) && options.rounds > 0 &&
           options.rounds <= kMaxRounds;
    } else if (flag == "--min-fanout-ms") {
      int ms = 0;
      ok = ReadNumber(value, ms) && ms >= 0;
      options.min_fanout_time = std::chrono::milliseconds(ms);
    } else if (flag == "--bytes") {
      ok = ReadNumber(value, options.bytes) && options.bytes >= 24;
    } else if (flag == "--latency-lines") {
      ok =
          ReadNumber(value, options.latency_lines) && options.latency_lines > 0;
    } else if (flag == "--latency-senders") {
      ok = ReadNumber(value, options.latency_senders) &&
           options.latency_senders > 0;
    } else if (flag == "--rate") {
      ok = ReadNumber(value, options.rate) && options.rate > 0;
    } else if (flag == "--server-pid") {
      int pid = 0;
      ok = ReadNumber(value, pid) && pid > 0;
      if (ok) options.server_pid = pid;
    } else if (flag == "--settle-ms") {
      int ms = 0;
      ok = ReadNumber(value, ms) && ms >= 0;
      options.settle = std::chrono::milliseconds(ms);
    } else if (flag == "--timeout") {
      int seconds = 0;
      ok = ReadNumber(value, seconds) && seconds > 0;
      options.timeout = std::chrono::seconds(seconds);
    } else {
      return "unknown option " + flag;
    }
    if (!ok) return "bad value for " + flag + ": " + value;
  }
  const int senders = std::max(options.senders, options.latency_senders);
  if (senders > options.clients) return "more senders than clients";
  if (options.browsers > 0 && !Dialect(options.protocol).oxli()) {
    return "browsers need --protocol oxli or oxli-extension";
  }
  if (senders + options.browsers > options.clients) {
    return "the senders cannot be browsers";
  }
  if (options.browsers + options.tls > options.clients) {
    return "more browsers and TLS clients than clients";
  }
  if (senders > (options.clients + options.processes - 1) / options.processes) {
    return "the senders must all fit in the first process";
  }
  const bool memory =
      std::find(options.workloads.begin(), options.workloads.end(),
                Workload::kMemory) != options.workloads.end();
  if (memory && !options.server_pid) return "memory needs --server-pid";
  return std::nullopt;
}

std::string UsageText() {
  return "Usage: oxli_loadgen --protocol oxli|oxli-extension|irc|relay\n"
         "  --port P --clients N\n"
         "  [--browsers B] [--tls T] [--workloads join,memory,fanout,latency]\n"
         "  [--threads T]\n"
         "  [--processes P] [--connect-window W]\n"
         "  [--senders S --lines M --bytes L --rounds R --min-fanout-ms MS]\n"
         "  [--latency-lines K --rate R --latency-senders S]\n"
         "  [--server-pid PID] [--settle-ms MS] [--timeout SECONDS]\n"
         "Connects N clients to 127.0.0.1:P, joins them, runs the workloads\n"
         "in order and prints one line of name=value results.\n"
         "Every client comes from one address at full speed: run an Oxli host\n"
         "with its limits off (--join-timeout 0 --max-per-address 0\n"
         "--max-connects-per-minute 0 --max-http-per-address 0 --max-http 0\n"
         "--flood-lines 0 --flood-bytes 0 --room-bytes 0), as bench/run does.\n"
         "With --browsers the last B clients join over a WebSocket, and\n"
         "fan-out is reported for the raw clients and the browsers apart "
         "too.\n"
         "With --tls the last T clients before the browsers speak TLS (no\n"
         "certificate check), and their fan-out is reported apart too.\n";
}

}  // namespace oxli::loadgen
