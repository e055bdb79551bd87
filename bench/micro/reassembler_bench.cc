#include <benchmark/benchmark.h>

#include <cstddef>
#include <random>
#include <string>
#include <string_view>

#include "protocol/reassembler.h"
#include "protocol/wire_format.h"

namespace {

using oxli::protocol::Reassembler;

// Chat traffic as a room sees it: joins now and then, mostly chat lines of
// mixed length, in one stream of about `size` bytes.
std::string ChatStream(std::size_t size) {
  std::mt19937 random(7);
  std::uniform_int_distribution<std::size_t> text_length(8, 200);
  std::string stream;
  while (stream.size() < size) {
    if (random() % 50 == 0) {
      stream +=
          oxli::protocol::BuildMessage(oxli::protocol::kConnect, {"someone"});
      continue;
    }
    const std::string text(text_length(random), 'x');
    stream += oxli::protocol::BuildMessage(oxli::protocol::kMessage,
                                           {"someone", text});
  }
  return stream;
}

// Feeds the stream in chunks of range(1) bytes, as reads of that size would.
void BM_ReassembleChatStream(benchmark::State& state) {
  const std::string stream =
      ChatStream(static_cast<std::size_t>(state.range(0)));
  const auto chunk = static_cast<std::size_t>(state.range(1));
  std::size_t pieces = 0;
  for (auto _ : state) {
    Reassembler reassembler;
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
      const auto status =
          reassembler.Feed(std::string_view(stream).substr(at, chunk),
                           [&pieces](std::string_view piece) {
                             benchmark::DoNotOptimize(piece.data());
                             ++pieces;
                           });
      benchmark::DoNotOptimize(status);
    }
  }
  benchmark::DoNotOptimize(pieces);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(stream.size()));
}
// A realistic stream read in segments and in whole reads, and a client that
// trickles one byte at a time.
BENCHMARK(BM_ReassembleChatStream)
    ->ArgNames({"bytes", "chunk"})
    ->Args({1 << 20, 1448})
    ->Args({1 << 20, 64 * 1024})
    ->Args({64 * 1024, 1});

// One message as long as the bound allows, one byte at a time: a scan of the
// whole buffer per arrival would make this quadratic.
void BM_ReassembleLongMessageTrickle(benchmark::State& state) {
  const std::string message =
      std::string("MSG\x02n\x02") +
      std::string(oxli::limits::kMaxUnfinishedMessage - 8, 'y') + '\x04';
  for (auto _ : state) {
    Reassembler reassembler;
    std::size_t pieces = 0;
    for (char byte : message) {
      benchmark::DoNotOptimize(reassembler.Feed(
          std::string_view(&byte, 1),
          [&pieces](std::string_view /*piece*/) { ++pieces; }));
    }
    benchmark::DoNotOptimize(pieces);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(message.size()));
}
BENCHMARK(BM_ReassembleLongMessageTrickle);

}  // namespace
