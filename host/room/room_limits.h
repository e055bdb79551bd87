#ifndef OXLI_HOST_ROOM_ROOM_LIMITS_H_
#define OXLI_HOST_ROOM_ROOM_LIMITS_H_

#include "protocol/limits.h"

namespace oxli::host {

// The limits a room open to the network keeps; 0 in any field means none.
struct RoomLimits {
  int join_timeout_seconds = limits::kDefaultJoinTimeoutSeconds;
  int max_per_address = limits::kDefaultMaxPerAddress;
  int flood_lines = limits::kDefaultFloodLines;
  int flood_bytes = limits::kDefaultFloodBytes;
  // Bytes per second relayed from all clients together.
  int room_bytes = limits::kDefaultRoomBytes;
  // The port's own limits, kept before the room sees a connection.
  int max_http_per_address = limits::kDefaultMaxHttpPerAddress;
  int max_http = limits::kDefaultMaxHttp;
  int max_connects_per_minute = limits::kDefaultMaxConnectsPerMinute;
  // With no join timeout, how long a silent connection stays undecided
  // before it counts as a room client.
  int undecided_timeout_ms = limits::kDefaultUndecidedTimeoutMs;
  // Whether two joined clients may hold one name (apart from case and
  // look-alike characters); the host's own is reserved whatever this says.
  bool allow_duplicate_names = false;

  static constexpr RoomLimits None() {
    return {0, 0, 0, 0, 0, 0, 0, 0, limits::kDefaultUndecidedTimeoutMs};
  }
};

}  // namespace oxli::host

#endif  // OXLI_HOST_ROOM_ROOM_LIMITS_H_
