/*
 * Pairs an event's plain bytes with their numbered form.
 */
#include "host/room/event.h"

#include <utility>

#include "protocol/extension.h"

namespace oxli::history {

Event MakeEvent(std::uint64_t seq, std::uint64_t ms, EventBytes bytes) {
  // Reads *bytes, so it must come before the move below; bytes must not be null.
  auto numbered = std::make_shared<const std::string>(
      protocol::BuildNumberedEvent(seq, ms, *bytes));
  return Event{seq, ms, std::move(bytes), std::move(numbered)};
}

}  // namespace oxli::history
