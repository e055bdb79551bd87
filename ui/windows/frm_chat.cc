#include "ui/windows/frm_chat.h"

#include <string>

namespace oxli::ui {

FrmChat::FrmChat(host::ChatHost& host, const ModGeneral& general,
                 FlashFunction flash, std::function<void()> on_close)
    : ChatWindow(
          [&host](std::string_view typed) { return host.SendHostLine(typed); },
          std::move(flash), std::move(on_close)),
      general_(general) {
  setObjectName(QStringLiteral("frmChat"));
  setWindowTitle(QStringLiteral("Oxli - Brennet!"));
}

void FrmChat::ShowHostAlone(std::string_view nickname) {
  ReplaceUsers({std::string(nickname)});
}

void FrmChat::ShowRoomEvents(const std::vector<RoomEvent>& events) {
  LineBatch batch;
  int flashes = 0;
  for (const RoomEvent& event : events) {
    switch (event.kind) {
      case RoomEvent::Kind::kUserListAdd:
        AddUser(event.nickname);
        break;
      case RoomEvent::Kind::kUserListRemove:
        RemoveUser(event.nickname);
        break;
      case RoomEvent::Kind::kMessage:
        if (!event.from_host && isMinimized()) ++flashes;
        AddTranscriptLine(event, general_, batch);
        break;
      case RoomEvent::Kind::kConnected:
      case RoomEvent::Kind::kJoined:
      case RoomEvent::Kind::kLeft:
        AddTranscriptLine(event, general_, batch);
        break;
    }
  }
  ShowLines(batch.lines);
  Flash(flashes);
}

}  // namespace oxli::ui
