/*
 * A deque of consecutively numbered events, so a sequence number converts to an index by
 * subtraction.
 */
#include "host/room/event_tail.h"

#include <utility>

namespace oxli::history {

void EventTail::Push(Event event) { events_.push_back(std::move(event)); }

void EventTail::Release(std::uint64_t seq) {
  // Stops at the first event that is too new or once keep_ remain.
  while (events_.size() > keep_ && events_.front().seq <= seq) {
    events_.pop_front();
  }
}

std::vector<Event> EventTail::Recent(std::size_t max_bytes) const {
  const std::size_t newest = std::min(keep_, events_.size());
  std::size_t count = 0;
  std::size_t bytes = 0;
  for (auto event = events_.rbegin(); count < newest; ++event, ++count) {
    bytes += event->numbered->size();
    // Leaves before count grows, so the event that passes the limit is left out.
    if (bytes > max_bytes) break;
  }
  return std::vector<Event>(events_.end() - static_cast<std::ptrdiff_t>(count),
                            events_.end());
}

std::optional<std::vector<Event>> EventTail::After(std::uint64_t seq) const {
  if (events_.empty() || seq + 1 < events_.front().seq) return std::nullopt;
  // Holding 5 to 8, seq 6 skips 2 and gives 7 and 8; seq 8 skips all 4 and gives an empty list.
  const std::uint64_t skipped = seq + 1 - events_.front().seq;
  if (skipped > events_.size()) return std::nullopt;
  return std::vector<Event>(
      events_.begin() + static_cast<std::ptrdiff_t>(skipped), events_.end());
}

std::optional<std::uint64_t> EventTail::first_seq() const {
  if (events_.empty()) return std::nullopt;
  return events_.front().seq;
}

}  // namespace oxli::history
