#ifndef OXLI_HOST_ROOM_MEMORY_HISTORY_H_
#define OXLI_HOST_ROOM_MEMORY_HISTORY_H_

#include <cstddef>
#include <cstdint>

#include "host/room/event_tail.h"
#include "host/room/history_store.h"
#include "host/room/owner_thread.h"

namespace oxli::history {

// History without a file: the last `keep` events (0 keeps none, and every
// resume but one from the newest event is lost). A new epoch each start.
class MemoryHistory final : public HistoryStore {
 public:
  MemoryHistory(std::size_t keep, std::uint64_t epoch);

  std::uint64_t epoch() const override;
  std::uint64_t last_seq() const override;
  Event Append(std::uint64_t ms, EventBytes bytes) override;
  std::vector<Event> Recent(std::size_t max_bytes) const override;
  protocol::Retention retention() const override { return {keep_, 0}; }
  std::optional<std::vector<Event>> EventsAfter(
      std::uint64_t epoch, std::uint64_t seq,
      std::size_t max_bytes) const override;

 private:
  OwnerThread room_thread_;
  const std::uint64_t epoch_;
  const std::size_t keep_;
  std::uint64_t last_seq_ = 0;
  EventTail tail_;
};

}  // namespace oxli::history

#endif  // OXLI_HOST_ROOM_MEMORY_HISTORY_H_
