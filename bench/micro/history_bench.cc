#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/history/history_file.h"
#include "host/history/sqlite_history.h"
#include "host/room/memory_history.h"

namespace {

namespace fs = std::filesystem;
using oxli::history::EventBytes;

EventBytes ChatLine() {
  static const EventBytes line = std::make_shared<const std::string>(
      "MSG\x02someone\x02" + std::string(80, 'x') + "\x04");
  return line;
}

// A directory of its own for each run, gone afterwards.
struct ScratchFile {
  ScratchFile() {
    std::string pattern =
        (fs::temp_directory_path() / "oxli-history-bench-XXXXXX").string();
    dir = mkdtemp(pattern.data());
    path = (dir / "history.db").string();
  }
  ~ScratchFile() { fs::remove_all(dir); }
  fs::path dir;
  std::string path;
};

// What keeping an event costs the room, in memory and with a file (whose
// writing happens on the store's own thread).
void BM_MemoryHistoryAppend(benchmark::State& state) {
  oxli::history::MemoryHistory history(200, 1);
  for (auto _ : state) benchmark::DoNotOptimize(history.Append(1, ChatLine()));
}
BENCHMARK(BM_MemoryHistoryAppend);

void BM_SqliteHistoryAppend(benchmark::State& state) {
  ScratchFile file;
  oxli::history::FileHistoryOptions options;
  options.max_events = 0;
  options.days = 0;
  auto opened = oxli::history::SqliteHistory::Open(file.path, options);
  if (opened.history == nullptr) {
    state.SkipWithError(opened.error.c_str());
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(opened.history->Append(1, ChatLine()));
  }
  opened.history->Flush();
}
BENCHMARK(BM_SqliteHistoryAppend);

// One purge step in a full file: the writer runs one between commits, and
// it must stay short.
void BM_PurgeStep(benchmark::State& state) {
  ScratchFile file;
  std::string error;
  auto history = oxli::history::HistoryFile::Open(file.path, true, error);
  if (history == nullptr) {
    state.SkipWithError(error.c_str());
    return;
  }
  const auto batch = static_cast<std::size_t>(state.range(0));
  std::uint64_t seq = 0;
  const auto write = [&](std::size_t count) {
    oxli::history::EventBatch events;
    for (std::size_t i = 0; i < count; ++i) events.Add(++seq, 1, *ChatLine());
    history->Write(events, error);
  };
  for (int i = 0; i < 100; ++i) write(1000);
  for (auto _ : state) {
    state.PauseTiming();
    write(batch);
    state.ResumeTiming();
    benchmark::DoNotOptimize(history->Purge(0, seq - 100000, batch, error));
  }
}
BENCHMARK(BM_PurgeStep)->Arg(500)->Unit(benchmark::kMicrosecond);

}  // namespace
