#include "ui/windows/frm_client_chat.h"

#include "ui/client_lines.h"

namespace oxli::ui {

FrmClientChat::FrmClientChat(client::ChatClient& client,
                             const ModGeneral& general, FlashFunction flash,
                             std::function<void()> on_close)
    : ChatWindow(
          [&client](std::string_view typed) { return client.SendLine(typed); },
          std::move(flash), std::move(on_close)),
      general_(general) {
  setObjectName(QStringLiteral("frmClientChat"));
}

void FrmClientChat::ShowClientEvents(
    const std::vector<client::ClientEvent>& events) {
  using Kind = client::ClientEvent::Kind;
  LineBatch batch;
  int flashes = 0;
  for (const client::ClientEvent& event : events) {
    switch (event.kind) {
      case Kind::kUserList:
        ReplaceUsers(event.names);
        break;
      case Kind::kJoined:
        AddUser(event.nickname);
        break;
      case Kind::kLeft:
        if (!event.nickname.empty()) RemoveUserApartFromCase(event.nickname);
        break;
      case Kind::kDisconnected:
        // The list starts again from the room's next one.
        ReplaceUsers({});
        break;
      case Kind::kMessage:
        if (isMinimized() && !general_.IsOwnNickname(event.nickname)) ++flashes;
        break;
      case Kind::kConnected:
      case Kind::kConnectFailed:
      case Kind::kReconnecting:
        break;
    }
    AddClientLine(event, general_, batch);
  }
  ShowLines(batch.lines);
  Flash(flashes);
}

}  // namespace oxli::ui
