#include <benchmark/benchmark.h>

#include <string>

#include "protocol/name_rules.h"

namespace {

// The names a join is checked with: short ones as people type them, and the
// longest a message may carry, which the key must bound.
const std::string& NameOf(std::int64_t which) {
  static const std::string kNames[] = {
      "ada",
      "Zo\u00EB Lovelace",
      "h\u043Est",
      std::string(1024, 'a'),
      std::string(65532, 'a'),
      [] {
        std::string name;
        while (name.size() < 65530) name += "\u043E\u00EB";
        return name;
      }(),
  };
  return kNames[which];
}

void BM_NameKey(benchmark::State& state) {
  const std::string& name = NameOf(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(oxli::protocol::NameKey(name));
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(name.size()));
}
BENCHMARK(BM_NameKey)->DenseRange(0, 5);

void BM_IsInvalidName(benchmark::State& state) {
  const std::string& name = NameOf(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(oxli::protocol::IsInvalidName(name));
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(name.size()));
}
BENCHMARK(BM_IsInvalidName)->DenseRange(0, 5);

}  // namespace
