#ifndef OXLI_PROTOCOL_LIMITS_H_
#define OXLI_PROTOCOL_LIMITS_H_

#include <cstddef>
#include <cstdint>

// Every bound of the system in one place, so the host, the windows and the
// tests agree on them.
namespace oxli::limits {

// Slot 0 is the listener; clients take 1 to kMaxClientSlot.
inline constexpr int kMaxClientSlot = 32766;

// An unfinished message longer than this closes its connection.
inline constexpr std::size_t kMaxUnfinishedMessage = 65536;

// Output queued for one client beyond this closes its connection: a client
// that stopped reading must not hold the host's memory.
inline constexpr std::size_t kMaxQueuedOutput = 1024 * 1024;

// The chat window keeps only the newest lines.
inline constexpr int kMaxTranscriptLines = 10000;

// The chat window shows a longer line cut after this many UTF-16 code units
// (the units Qt keeps text in), with an ellipsis; what is relayed stays
// whole. With kMaxTranscriptLines this bounds the transcript's text.
inline constexpr std::size_t kMaxShownLineUnits = 3000;

// The host's own chat line, in characters.
inline constexpr int kMaxHostLineLength = 1024;

inline constexpr std::uint16_t kDefaultPort = 4800;

}  // namespace oxli::limits

#endif  // OXLI_PROTOCOL_LIMITS_H_
