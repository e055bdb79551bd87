/*
 * Helpers for stores: judging a resume point, measuring a replay and drawing an epoch.
 */
#include "host/room/history_store.h"

#include <random>

namespace oxli::history {

Gap JudgeGap(std::uint64_t epoch, std::uint64_t last_seq,
             std::uint64_t asked_epoch, std::uint64_t asked_seq) {
  // With last_seq 10 in the same epoch, 11 is lost, 10 needs nothing and 7 needs 8 to 10.
  if (asked_epoch != epoch || asked_seq > last_seq) return Gap::kLost;
  return asked_seq == last_seq ? Gap::kNone : Gap::kSome;
}

std::optional<std::size_t> BytesWithin(const std::vector<Event>& events,
                                       std::size_t max_bytes) {
  std::size_t bytes = 0;
  for (const Event& event : events) {
    bytes += event.numbered->size();
    if (bytes > max_bytes) return std::nullopt;
  }
  return bytes;
}

std::uint64_t NewEpoch() {
  std::random_device device;
  // Both ends are included, hence the minus one.
  std::uniform_int_distribution<std::uint64_t> epochs(
      1, (std::uint64_t{1} << 53) - 1);
  return epochs(device);
}

}  // namespace oxli::history
