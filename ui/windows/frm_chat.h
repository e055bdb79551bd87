#ifndef OXLI_UI_WINDOWS_FRM_CHAT_H_
#define OXLI_UI_WINDOWS_FRM_CHAT_H_

#include <QWidget>
#include <functional>
#include <string_view>
#include <vector>

#include "host/chat_host.h"
#include "ui/mod_general.h"
#include "ui/room_events.h"
#include "ui/windows/flash_window.h"
#include "ui/windows/message_box.h"

class QAction;
class QListWidget;
class QLineEdit;
class QPushButton;

namespace oxli::ui {

class TranscriptView;

// The host's window once hosting has started: the transcript, the sorted user
// list and the line the host types. GUI thread only; the room reaches it
// through ShowRoomEvents.
class FrmChat : public QWidget {
 public:
  // on_close runs when the window closes; confirm asks before a ban.
  FrmChat(host::ChatHost& host, const ModGeneral& general, FlashFunction flash,
          ConfirmFunction confirm, std::function<void()> on_close);

  // The host alone in the user list.
  void ShowHostAlone(std::string_view nickname);

  // A batch of room events: the list changes, the transcript lines in one
  // edit, and a flash for each client's chat line while minimized.
  void ShowRoomEvents(const std::vector<RoomEvent>& events);

  TranscriptSink& transcript();
  void FocusMessageBox();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // Sends the typed line, unless it is only spaces. The line is shown when
  // the room relays it, so the transcript holds the line that was sent.
  void Send();
  // Fits the controls to the client area, a step at a time.
  void Layout();
  // The user list's context menu: its entries act on the selected name,
  // which must be a client's.
  void UpdateUserActions();
  void KickSelected();
  void BanSelected();

  host::ChatHost& host_;
  const ModGeneral& general_;
  FlashFunction flash_;
  ConfirmFunction confirm_;
  std::function<void()> on_close_;

  TranscriptView* rtbChat;
  QListWidget* lstUsers;
  QLineEdit* txtMsg;
  QPushButton* cmdSend;
  QAction* actKick;
  QAction* actBan;
};

}  // namespace oxli::ui

#endif  // OXLI_UI_WINDOWS_FRM_CHAT_H_
