#ifndef OXLI_UI_WINDOWS_FRM_CLIENT_CHAT_H_
#define OXLI_UI_WINDOWS_FRM_CLIENT_CHAT_H_

#include <QString>
#include <functional>
#include <string_view>
#include <vector>

#include "client/chat_client.h"
#include "client/client_view.h"
#include "ui/mod_general.h"
#include "ui/windows/chat_window.h"
#include "ui/windows/flash_window.h"

class QPushButton;
class QResizeEvent;

namespace oxli::ui {

// The client's window in a room: the host's chat window with what the room
// sends, each line of the room after its time when the host gives one.
// After a kick, "Join again" stands where Send was. GUI thread only; the
// client reaches it through ShowClientEvents.
class FrmClientChat : public ChatWindow {
 public:
  struct Actions {
    // Join the same room under the same name again.
    std::function<void()> join_again;
    // The room refused the nickname; the text says why.
    std::function<void(const QString& why)> ask_for_name;
    // The room wants a password (another, when one was sent); the text is
    // the host's.
    std::function<void(const QString& why)> ask_for_password;
    // The room's certificate was refused while reconnecting.
    std::function<void(const client::ClientEvent& event)> certificate_refused;
  };

  FrmClientChat(client::ChatClient& client, const ModGeneral& general,
                FlashFunction flash, std::function<void()> on_close,
                Actions actions = {});

  // A batch of client events: the list changes, the transcript lines in one
  // edit, and a flash for each live line of someone else while minimized.
  void ShowClientEvents(const std::vector<client::ClientEvent>& events);

  // "Join again" in place of Send, or Send back.
  void ShowJoinAgain(bool shown);

 protected:
  // "Join again" follows the Send button's place.
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void SentAway(const client::ClientEvent& event);

  const ModGeneral& general_;
  Actions actions_;
  QPushButton* cmdJoinAgain;
};

}  // namespace oxli::ui

#endif  // OXLI_UI_WINDOWS_FRM_CLIENT_CHAT_H_
