#ifndef OXLI_UI_WINDOWS_HOST_WINDOWS_H_
#define OXLI_UI_WINDOWS_HOST_WINDOWS_H_

#include <string>

#include "host/chat_host.h"
#include "ui/mod_general.h"
#include "ui/windows/access_dialogs.h"
#include "ui/windows/flash_window.h"
#include "ui/windows/frm_chat.h"
#include "ui/windows/frm_start.h"
#include "ui/windows/message_box.h"
#include "ui/windows/room_event_queue.h"

namespace oxli::ui {

// The calls to the window system that tests replace.
struct WindowSeams {
  MessageBoxFunction message_box = ShowMessageBox;
  FlashFunction flash = FlashWindow;
  ConfirmFunction confirm = AskToConfirm;
  TrustFunction trust = AskToTrust;
  PasswordFunction password = AskForPassword;
};

// The room on its network thread and the two windows that show it. Create on
// the GUI thread after the QApplication; show start() to begin.
class HostWindows {
 public:
  explicit HostWindows(WindowSeams seams = {}, host::RoomLimits limits = {});
  // Stops the network thread before the windows it reports to go.
  ~HostWindows();

  HostWindows(const HostWindows&) = delete;
  HostWindows& operator=(const HostWindows&) = delete;

  FrmStart& start() { return start_; }
  FrmChat& chat() { return chat_; }
  host::ChatHost& host() { return host_; }

  // Any thread: a line of the host's own in the transcript, after what the
  // room has shown so far, as the room's notices are.
  void AddNotice(std::string text);

 private:
  // Closing the chat window: every socket closes at once without a word to
  // the clients, then both windows go. Runs once.
  void ShutdownHost();

  ModGeneral general_;
  RoomEventQueue room_events_;
  host::ChatHost host_;
  FrmChat chat_;
  FrmStart start_;
};

}  // namespace oxli::ui

#endif  // OXLI_UI_WINDOWS_HOST_WINDOWS_H_
