#ifndef OXLI_UI_WINDOWS_FRM_CHAT_H_
#define OXLI_UI_WINDOWS_FRM_CHAT_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/chat_host.h"
#include "ui/mod_general.h"
#include "ui/room_events.h"
#include "ui/windows/chat_window.h"
#include "ui/windows/flash_window.h"
#include "ui/windows/invite_dialog.h"
#include "ui/windows/message_box.h"

class QAction;

namespace oxli::ui {

// The host's window once hosting has started: the transcript, the sorted user
// list with its Kick and Ban (and Invite in a password room), and the line
// the host types. GUI thread only;
// the room reaches it through ShowRoomEvents.
class FrmChat : public ChatWindow {
 public:
  // on_close runs when the window closes; confirm asks before a ban.
  FrmChat(host::ChatHost& host, const ModGeneral& general, FlashFunction flash,
          ConfirmFunction confirm, std::function<void()> on_close);

  // The host alone in the user list.
  void ShowHostAlone(std::string_view nickname);

  // Once the room has started: the address its invites' links begin with;
  // "Invite…" works from then on in a password room.
  void SetRoomUrl(const std::string& room_url);

  // A batch of room events: the list changes, the transcript lines in one
  // edit, and a flash for each client's chat line while minimized.
  void ShowRoomEvents(const std::vector<RoomEvent>& events);

 private:
  // The user list's context menu: its entries act on the selected name,
  // which must be a client's.
  void UpdateUserActions();
  void KickSelected();
  void BanSelected();
  void Invite();

  host::ChatHost& host_;
  const ModGeneral& general_;
  ConfirmFunction confirm_;

  QAction* actKick;
  QAction* actBan;
  QAction* actInvite;
  InviteDialog* dlgInvite;
};

}  // namespace oxli::ui

#endif  // OXLI_UI_WINDOWS_FRM_CHAT_H_
