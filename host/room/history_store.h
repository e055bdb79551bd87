#ifndef OXLI_HOST_ROOM_HISTORY_STORE_H_
#define OXLI_HOST_ROOM_HISTORY_STORE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/room/event.h"
#include "protocol/extension.h"

namespace oxli::history {

// The room's numbering and what it keeps of its events. Every method belongs
// to the room's thread, the first thread that calls one.
class HistoryStore {
 public:
  virtual ~HistoryStore() = default;

  // Names this numbering; a client's resume point from another epoch
  // cannot be followed.
  virtual std::uint64_t epoch() const = 0;
  // The number of the newest event, 0 before the first.
  virtual std::uint64_t last_seq() const = 0;

  // Numbers the event (last_seq() + 1), keeps it as far as the store keeps
  // any, and gives it back numbered.
  virtual Event Append(std::uint64_t ms, EventBytes bytes) = 0;

  // What a join without a resume point is shown: the newest events kept in
  // memory, at most as many as the store was given and no more than
  // max_bytes of numbered event bytes, oldest first. The bound keeps a replay
  // within what a client's output may hold: a few long lines must not get every
  // newcomer closed.
  virtual std::vector<Event> Recent(std::size_t max_bytes) const = 0;

  // How much the store keeps, as the room tells its extension clients.
  virtual protocol::Retention retention() const = 0;

  // Why keeping events failed since it last worked, said once per failing
  // stretch rather than per batch; std::nullopt for a store that cannot
  // fail, or when nothing new went wrong. The room goes on regardless.
  virtual std::optional<std::string> TakeWriteError() { return std::nullopt; }

  // Every event after seq of epoch, oldest first: none missing, none twice.
  // std::nullopt (the gap is lost) when the epoch is another, seq is past
  // the newest event, some event after it is no longer held, or their
  // numbered bytes come to more than max_bytes.
  virtual std::optional<std::vector<Event>> EventsAfter(
      std::uint64_t epoch, std::uint64_t seq, std::size_t max_bytes) const = 0;
};

// What a resume asks for, judged by the numbering alone, before a store
// looks at what it holds.
enum class Gap {
  kLost,  // another epoch, or a seq past the newest
  kNone,  // the client has every event
  kSome,  // the events after the client's seq, if the store holds them
};
Gap JudgeGap(std::uint64_t epoch, std::uint64_t last_seq,
             std::uint64_t asked_epoch, std::uint64_t asked_seq);

// The numbered bytes of events, or std::nullopt once they pass max_bytes.
std::optional<std::size_t> BytesWithin(const std::vector<Event>& events,
                                       std::size_t max_bytes);

// A fresh epoch: random, never 0, and below 2^53 so that a script's numbers
// hold it exactly.
std::uint64_t NewEpoch();

}  // namespace oxli::history

#endif  // OXLI_HOST_ROOM_HISTORY_STORE_H_
