#ifndef OXLI_BENCH_MICRO_SILENT_ROOM_VIEW_H_
#define OXLI_BENCH_MICRO_SILENT_ROOM_VIEW_H_

#include <string_view>

#include "host/room_view.h"

namespace oxli::bench {

// A screen that shows nothing, so the room's own cost is what is measured.
class SilentRoomView final : public host::RoomView {
 public:
  void ClientConnected(std::string_view /*remote_ip*/) override {}
  void ClientJoined(std::string_view /*nickname*/) override {}
  void ClientLeft(std::string_view /*nickname*/) override {}
  void ChatMessage(std::string_view /*nickname*/, std::string_view /*text*/,
                   bool /*from_host*/) override {}
  void UserListAdd(std::string_view /*name*/) override {}
  void UserListRemove(std::string_view /*name*/) override {}
};

}  // namespace oxli::bench

#endif  // OXLI_BENCH_MICRO_SILENT_ROOM_VIEW_H_
