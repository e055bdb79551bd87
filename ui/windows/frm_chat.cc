#include "ui/windows/frm_chat.h"

#include <QAction>
#include <QListWidget>
#include <string>

namespace oxli::ui {

FrmChat::FrmChat(host::ChatHost& host, const ModGeneral& general,
                 FlashFunction flash, ConfirmFunction confirm,
                 std::function<void()> on_close)
    : ChatWindow(
          [&host](std::string_view typed) { return host.SendHostLine(typed); },
          std::move(flash), std::move(on_close)),
      host_(host),
      general_(general),
      confirm_(std::move(confirm)),
      actKick(new QAction(QStringLiteral("&Kick"), &users())),
      actBan(new QAction(QStringLiteral("&Ban..."), &users())),
      actInvite(new QAction(QStringLiteral("&Invite…"), &users())),
      dlgInvite(new InviteDialog(
          this, [&host](const host::access::InviteRequest& request) {
            return host.MakeInvite(request);
          })) {
  setObjectName(QStringLiteral("frmChat"));
  setWindowTitle(QStringLiteral("Oxli - Brennet!"));

  actKick->setObjectName(QStringLiteral("actKick"));
  actBan->setObjectName(QStringLiteral("actBan"));
  actInvite->setObjectName(QStringLiteral("actInvite"));
  actInvite->setEnabled(false);
  users().addAction(actKick);
  users().addAction(actBan);
  users().addAction(actInvite);
  users().setContextMenuPolicy(Qt::ActionsContextMenu);
  connect(actKick, &QAction::triggered, this, &FrmChat::KickSelected);
  connect(actBan, &QAction::triggered, this, &FrmChat::BanSelected);
  connect(actInvite, &QAction::triggered, this, &FrmChat::Invite);
  connect(&users(), &QListWidget::currentItemChanged, this,
          &FrmChat::UpdateUserActions);
  UpdateUserActions();
}

void FrmChat::ShowHostAlone(std::string_view nickname) {
  ReplaceUsers({std::string(nickname)});
}

void FrmChat::SetRoomUrl(const std::string& room_url) {
  dlgInvite->SetRoomUrl(room_url);
  actInvite->setEnabled(host_.HasPassword());
}

void FrmChat::Invite() { dlgInvite->Begin(); }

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
        // Two client lines and one host line in a batch while minimized make two flashes.
        if (!event.from_host && isMinimized()) ++flashes;
        AddTranscriptLine(event, general_, batch);
        break;
      case RoomEvent::Kind::kConnected:
      case RoomEvent::Kind::kJoined:
      case RoomEvent::Kind::kLeft:
      case RoomEvent::Kind::kNotice:
        AddTranscriptLine(event, general_, batch);
        break;
    }
  }
  ShowLines(batch.lines);
  Flash(flashes);
}

// With no current item, or with the host's own name selected, both entries are disabled.
void FrmChat::UpdateUserActions() {
  const QListWidgetItem* item = users().currentItem();
  const bool client =
      item != nullptr && !general_.IsOwnNickname(item->text().toStdString());
  actKick->setEnabled(client);
  actBan->setEnabled(client);
}

void FrmChat::KickSelected() {
  const QListWidgetItem* item = users().currentItem();
  // Tested again here, so that Kick does not depend on the entry's enabled state.
  if (item == nullptr || general_.IsOwnNickname(item->text().toStdString())) {
    return;
  }
  host_.Kick(item->text().toStdString());
}

void FrmChat::BanSelected() {
  const QListWidgetItem* item = users().currentItem();
  if (item == nullptr || general_.IsOwnNickname(item->text().toStdString())) {
    return;
  }
  // Copied before the question: a room event handled while it is open could remove the item, so
  // item is not used afterwards.
  const QString name = item->text();
  if (!confirm_(this, QStringLiteral("Ban"),
                QStringLiteral("Ban %1? Every connection from that address "
                               "is closed, and it is refused until the room "
                               "closes.")
                    .arg(name))) {
    return;
  }
  host_.Ban(name.toStdString());
}

}  // namespace oxli::ui
