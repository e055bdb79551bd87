#include "host/room/history_store.h"

#include <random>

namespace oxli::history {

Gap JudgeGap(std::uint64_t epoch, std::uint64_t last_seq,
             std::uint64_t asked_epoch, std::uint64_t asked_seq,
             std::size_t max_count) {
  if (asked_epoch != epoch || asked_seq > last_seq ||
      last_seq - asked_seq > max_count) {
    return Gap::kLost;
  }
  return asked_seq == last_seq ? Gap::kNone : Gap::kSome;
}

std::uint64_t NewEpoch() {
  std::random_device device;
  std::uniform_int_distribution<std::uint64_t> epochs(
      1, (std::uint64_t{1} << 53) - 1);
  return epochs(device);
}

}  // namespace oxli::history
