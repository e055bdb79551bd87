#ifndef OXLI_HOST_ROOM_EVENT_H_
#define OXLI_HOST_ROOM_EVENT_H_

#include <cstdint>
#include <memory>
#include <string>

namespace oxli::history {

// An event's wire bytes (ENT, LEA or MSG with its end byte), shared with the
// broadcast that sent them: keeping an event copies nothing.
using EventBytes = std::shared_ptr<const std::string>;

// One event of the room as history keeps it: its number in the epoch, the
// host's clock when the room handled it (Unix time in ms), its bytes as a
// plain client gets them, and the same after their SEQ as an extension
// client gets them. Both are built once, when the event is numbered or read
// back, and every broadcast and replay shares them.
struct Event {
  std::uint64_t seq = 0;
  std::uint64_t ms = 0;
  EventBytes bytes;
  EventBytes numbered;
};

Event MakeEvent(std::uint64_t seq, std::uint64_t ms, EventBytes bytes);

}  // namespace oxli::history

#endif  // OXLI_HOST_ROOM_EVENT_H_
