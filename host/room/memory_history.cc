#include "host/room/memory_history.h"

#include <limits>
#include <utility>

namespace oxli::history {

MemoryHistory::MemoryHistory(std::size_t keep, std::uint64_t epoch)
    : epoch_(epoch), keep_(keep), tail_(keep) {}

// Needs no thread check, since the epoch is const.
std::uint64_t MemoryHistory::epoch() const { return epoch_; }

std::uint64_t MemoryHistory::last_seq() const {
  room_thread_.Check(__func__);
  return last_seq_;
}

Event MemoryHistory::Append(std::uint64_t ms, EventBytes bytes) {
  room_thread_.Check(__func__);
  // Incremented first, so the first event is number 1 and 0 means none yet.
  Event event = MakeEvent(++last_seq_, ms, std::move(bytes));
  tail_.Push(event);
  // No event has to wait for a disk, so the largest number leaves keep as the only limit. With
  // keep 0 the event goes at once, yet the caller still gets its copy.
  tail_.Release(std::numeric_limits<std::uint64_t>::max());
  return event;
}

std::vector<Event> MemoryHistory::Recent(std::size_t max_bytes) const {
  room_thread_.Check(__func__);
  return tail_.Recent(max_bytes);
}

std::optional<std::vector<Event>> MemoryHistory::EventsAfter(
    std::uint64_t epoch, std::uint64_t seq, std::size_t max_bytes) const {
  room_thread_.Check(__func__);
  switch (JudgeGap(epoch_, last_seq_, epoch, seq)) {
    case Gap::kLost:
      return std::nullopt;
    // Answered before the tail is asked, because an empty tail would report the gap as lost.
    case Gap::kNone:
      return std::vector<Event>();
    case Gap::kSome:
      break;
  }
  std::optional<std::vector<Event>> events = tail_.After(seq);
  if (!events || !BytesWithin(*events, max_bytes)) return std::nullopt;
  return events;
}

}  // namespace oxli::history
