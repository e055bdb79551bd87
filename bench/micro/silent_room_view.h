#ifndef OXLI_BENCH_MICRO_SILENT_ROOM_VIEW_H_
#define OXLI_BENCH_MICRO_SILENT_ROOM_VIEW_H_

#include "host/room/room_view.h"

namespace oxli::bench {

// A screen that shows nothing, so the room's own cost is what is measured.
class SilentRoomView final : public host::RoomView {
 public:
  void Deliver(host::RoomEvent /*event*/) override {}
};

}  // namespace oxli::bench

#endif  // OXLI_BENCH_MICRO_SILENT_ROOM_VIEW_H_
