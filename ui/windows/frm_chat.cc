#include "ui/windows/frm_chat.h"

#include <QAction>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QResizeEvent>
#include <QWindowStateChangeEvent>

#include "protocol/display_text.h"
#include "protocol/limits.h"
#include "ui/windows/transcript_view.h"
#include "ui/windows/twips.h"
#include "ui/windows/user_list.h"
#include "ui/windows/window_style.h"

namespace oxli::ui {
namespace {

class LineBatch : public TranscriptSink {
 public:
  void AppendLine(StyledLine line) override {
    lines.push_back(std::move(line));
  }
  std::vector<StyledLine> lines;
};

QString DisplayName(std::string_view wire_bytes) {
  return QString::fromStdString(protocol::ToDisplayText(wire_bytes));
}

// A step of the layout that a control refuses is skipped: a negative size.
void SetWidth(QWidget& control, int width) {
  if (width >= 0) control.resize(width, control.height());
}
void SetHeight(QWidget& control, int height) {
  if (height >= 0) control.resize(control.width(), height);
}
void SetLeft(QWidget& control, int left) { control.move(left, control.y()); }
void SetTop(QWidget& control, int top) { control.move(control.x(), top); }

}  // namespace

FrmChat::FrmChat(host::ChatHost& host, const ModGeneral& general,
                 FlashFunction flash, ConfirmFunction confirm,
                 std::function<void()> on_close)
    : host_(host),
      general_(general),
      flash_(std::move(flash)),
      confirm_(std::move(confirm)),
      on_close_(std::move(on_close)),
      rtbChat(new TranscriptView(this)),
      lstUsers(new QListWidget(this)),
      txtMsg(new QLineEdit(this)),
      cmdSend(new QPushButton(QStringLiteral("&Send"), this)),
      actKick(new QAction(QStringLiteral("&Kick"), lstUsers)),
      actBan(new QAction(QStringLiteral("&Ban..."), lstUsers)) {
  setObjectName(QStringLiteral("frmChat"));
  setWindowTitle(QStringLiteral("Oxli - Brennet!"));
  setWindowIcon(ProgramIcon());
  setFont(WindowFont());
  resize(TwipsToPixels(7935), TwipsToPixels(4215));

  rtbChat->setObjectName(QStringLiteral("rtbChat"));
  rtbChat->setGeometry(TwipsRect(120, 120, 5295, 3255));

  lstUsers->setObjectName(QStringLiteral("lstUsers"));
  lstUsers->setGeometry(TwipsRect(5520, 120, 2295, 3255));
  lstUsers->setSortingEnabled(true);
  SetBoxColours(*lstUsers, kEntryBackground, kEntryText);

  txtMsg->setObjectName(QStringLiteral("txtMsg"));
  txtMsg->setGeometry(TwipsRect(120, 3480, 6495, 645));
  txtMsg->setMaxLength(limits::kMaxHostLineLength);
  SetBoxColours(*txtMsg, kEntryBackground, kEntryText);
  txtMsg->installEventFilter(this);

  cmdSend->setObjectName(QStringLiteral("cmdSend"));
  cmdSend->setGeometry(TwipsRect(6720, 3480, 1095, 615));
  cmdSend->setAutoDefault(false);
  connect(cmdSend, &QPushButton::clicked, this, &FrmChat::Send);

  actKick->setObjectName(QStringLiteral("actKick"));
  actBan->setObjectName(QStringLiteral("actBan"));
  lstUsers->addAction(actKick);
  lstUsers->addAction(actBan);
  lstUsers->setContextMenuPolicy(Qt::ActionsContextMenu);
  connect(actKick, &QAction::triggered, this, &FrmChat::KickSelected);
  connect(actBan, &QAction::triggered, this, &FrmChat::BanSelected);
  connect(lstUsers, &QListWidget::currentItemChanged, this,
          &FrmChat::UpdateUserActions);
  UpdateUserActions();

  setTabOrder(rtbChat, lstUsers);
  setTabOrder(lstUsers, txtMsg);
  setTabOrder(txtMsg, cmdSend);
}

void FrmChat::ShowHostAlone(std::string_view nickname) {
  lstUsers->clear();
  lstUsers->addItem(new UserListItem(DisplayName(nickname)));
}

void FrmChat::ShowRoomEvents(const std::vector<RoomEvent>& events) {
  LineBatch batch;
  int flashes = 0;
  for (const RoomEvent& event : events) {
    switch (event.kind) {
      case RoomEvent::Kind::kUserListAdd:
        lstUsers->addItem(new UserListItem(DisplayName(event.nickname)));
        break;
      case RoomEvent::Kind::kUserListRemove:
        RemoveListItem(*lstUsers, DisplayName(event.nickname));
        break;
      case RoomEvent::Kind::kMessage:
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
  rtbChat->AppendLines(batch.lines);
  for (int i = 0; i < flashes; ++i) flash_(this);
}

void FrmChat::UpdateUserActions() {
  const QListWidgetItem* item = lstUsers->currentItem();
  const bool client =
      item != nullptr && !general_.IsOwnNickname(item->text().toStdString());
  actKick->setEnabled(client);
  actBan->setEnabled(client);
}

void FrmChat::KickSelected() {
  const QListWidgetItem* item = lstUsers->currentItem();
  if (item == nullptr || general_.IsOwnNickname(item->text().toStdString())) {
    return;
  }
  host_.Kick(item->text().toStdString());
}

void FrmChat::BanSelected() {
  const QListWidgetItem* item = lstUsers->currentItem();
  if (item == nullptr || general_.IsOwnNickname(item->text().toStdString())) {
    return;
  }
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

TranscriptSink& FrmChat::transcript() { return *rtbChat; }

void FrmChat::FocusMessageBox() { txtMsg->setFocus(); }

bool FrmChat::eventFilter(QObject* watched, QEvent* event) {
  if (watched == txtMsg && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      Send();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void FrmChat::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Layout();
}

void FrmChat::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange &&
      static_cast<QWindowStateChangeEvent*>(event)->oldState().testFlag(
          Qt::WindowMinimized) &&
      !isMinimized()) {
    Layout();
  }
}

void FrmChat::closeEvent(QCloseEvent* event) {
  if (on_close_) on_close_();
  QWidget::closeEvent(event);
}

void FrmChat::Send() {
  if (!host_.SendHostLine(txtMsg->text().toStdString())) return;
  txtMsg->clear();
  txtMsg->setFocus();
}

void FrmChat::Layout() {
  if (isMinimized()) return;
  // The client area, as the window system reports it.
  const int right = width();
  const int bottom = height();
  SetWidth(*rtbChat, right - 176);
  SetHeight(*rtbChat, bottom - 64);
  SetHeight(*lstUsers, rtbChat->height());
  SetLeft(*lstUsers, rtbChat->width() + 15);
  SetTop(*txtMsg, rtbChat->height() + 15);
  SetWidth(*txtMsg, right - 96);
  SetTop(*cmdSend, txtMsg->y());
  SetLeft(*cmdSend, txtMsg->width() + 15);
}

}  // namespace oxli::ui
