#ifndef OXLI_HOST_ROOM_EVENT_TAIL_H_
#define OXLI_HOST_ROOM_EVENT_TAIL_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "host/room/event.h"

namespace oxli::history {

// The newest events in memory, oldest first, numbered without a gap. It
// keeps the last `keep` of them, and older ones until they may go (a file
// store holds them until they are on disk).
class EventTail {
 public:
  explicit EventTail(std::size_t keep) : keep_(keep) {}

  // event.seq follows the newest event held, when there is one.
  void Push(Event event);
  // Lets go of the oldest events beyond `keep` numbered up to seq.
  void Release(std::uint64_t seq);

  // The newest of the last `keep` events whose numbered bytes come to at
  // most max_bytes.
  std::vector<Event> Recent(std::size_t max_bytes) const;
  // The events after seq, when the tail holds the first of them (and so
  // every one); std::nullopt when that one is gone or the tail is empty.
  std::optional<std::vector<Event>> After(std::uint64_t seq) const;
  // The number of the oldest event held; std::nullopt when none is.
  std::optional<std::uint64_t> first_seq() const;

 private:
  std::size_t keep_;
  std::deque<Event> events_;
};

}  // namespace oxli::history

#endif  // OXLI_HOST_ROOM_EVENT_TAIL_H_
