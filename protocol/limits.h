#ifndef OXLI_PROTOCOL_LIMITS_H_
#define OXLI_PROTOCOL_LIMITS_H_

#include <chrono>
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

// The longest message a client accepts from the host, without its end byte.
// A name is no useful bound: a join may carry one of 65,532 bytes (its whole
// message less "CON" and a separator), and the list of a full room of such
// names would be 2 GiB. What does bound every message is the host itself:
// it never holds more than kMaxQueuedOutput bytes for one client, and a
// message that would pass that closes the client instead of reaching it. So
// the user list of a full room reaches a client whole exactly when it fits
// here, and no host message can be longer.
inline constexpr std::size_t kMaxHostMessage = kMaxQueuedOutput - 1;

// The chat window keeps only the newest lines.
inline constexpr int kMaxTranscriptLines = 10000;

// The chat window shows a longer line cut after this many UTF-16 code units
// (the units Qt keeps text in), with an ellipsis; what is relayed stays
// whole. With kMaxTranscriptLines this bounds the transcript's text.
inline constexpr std::size_t kMaxShownLineUnits = 3000;

// The host's own chat line, in characters.
inline constexpr int kMaxHostLineLength = 1024;

inline constexpr std::uint16_t kDefaultPort = 4800;

// An HTTP request on the room's port must arrive whole within this.
inline constexpr std::chrono::milliseconds kRequestDeadline{10000};

// A TLS handshake on the room's port must be done within this.
inline constexpr std::chrono::milliseconds kTlsHandshakeDeadline{10000};

// A connection that has not joined this long after connecting is closed: a
// silent peer must not sit on a slot and a descriptor.
inline constexpr int kDefaultJoinTimeoutSeconds = 60;

// Connections at once from one remote address; the excess is closed at once.
inline constexpr int kDefaultMaxPerAddress = 10;
// The port's bounds on HTTP connections: per address and in all (past the
// total the oldest idle one is closed), and on new connections per address
// in a minute.
inline constexpr int kDefaultMaxHttpPerAddress = 16;
inline constexpr int kDefaultMaxHttp = 1024;
inline constexpr int kDefaultMaxConnectsPerMinute = 120;
// With no join timeout, how long a silent connection stays undecided before
// it counts as a room client; the least the command line takes.
inline constexpr int kDefaultUndecidedTimeoutMs = 15000;
inline constexpr int kMinUndecidedTimeoutMs = 100;

// What one client may send per second, messages and bytes, with
// kFloodBurstSeconds of either saved up: ordinary typing stays far below it
// and a pasted screenful fits in the burst, while a script sending flat out
// is read at this pace and no faster. Every message counts, acted on or not,
// and so does every frame of a browser's that carries none (a ping, an empty
// message), with its bytes.
inline constexpr int kDefaultFloodLines = 10;
inline constexpr int kDefaultFloodBytes = 16 * 1024;
inline constexpr int kFloodBurstSeconds = 10;

// What the room relays per second in all, with kRoomBurstBytes saved up.
// Everything relayed reaches every reader, so the senders together, not each
// alone, decide how fast readers' queues fill: with the burst well under
// kMaxQueuedOutput, a reader that keeps up with the rate is never closed.
inline constexpr int kDefaultRoomBytes = 64 * 1024;
inline constexpr int kRoomBurstBytes = 512 * 1024;

// A refused address is named in the transcript at most this often, so a
// storm of connections cannot flood it.
inline constexpr int kRefusalNoticeSeconds = 60;

// History: the newest events a room keeps in memory (and shows a newcomer),
// and how long and how many a history file keeps.
inline constexpr int kDefaultHistoryEvents = 200;
inline constexpr int kDefaultHistoryDays = 30;
inline constexpr int kDefaultHistoryMax = 100000;
// What one client is sent as history at once, in bytes: more would pass its
// output bound and close it, and it would come back asking for the same
// again.
inline constexpr std::size_t kMaxReplayBytes = kMaxQueuedOutput / 2;

// Dead peers: keepalive probes start after this much silence and repeat
// kKeepAliveProbes times; a write the peer has not acknowledged for
// kUnacknowledgedWriteSeconds gives the connection up. Both come to about
// two minutes.
inline constexpr int kKeepAliveIdleSeconds = 60;
inline constexpr int kKeepAliveIntervalSeconds = 15;
inline constexpr int kKeepAliveProbes = 4;
inline constexpr int kUnacknowledgedWriteSeconds = 120;

}  // namespace oxli::limits

#endif  // OXLI_PROTOCOL_LIMITS_H_
