#ifndef OXLI_UI_WINDOWS_FRM_CLIENT_CHAT_H_
#define OXLI_UI_WINDOWS_FRM_CLIENT_CHAT_H_

#include <functional>
#include <string_view>
#include <vector>

#include "client/chat_client.h"
#include "client/client_view.h"
#include "ui/mod_general.h"
#include "ui/windows/chat_window.h"
#include "ui/windows/flash_window.h"

namespace oxli::ui {

// The client's window in a room: the host's chat window with what the room
// sends. GUI thread only; the client reaches it through ShowClientEvents.
class FrmClientChat : public ChatWindow {
 public:
  FrmClientChat(client::ChatClient& client, const ModGeneral& general,
                FlashFunction flash, std::function<void()> on_close);

  // A batch of client events: the list changes, the transcript lines in one
  // edit, and a flash for each line of someone else while minimized.
  void ShowClientEvents(const std::vector<client::ClientEvent>& events);

 private:
  const ModGeneral& general_;
};

}  // namespace oxli::ui

#endif  // OXLI_UI_WINDOWS_FRM_CLIENT_CHAT_H_
