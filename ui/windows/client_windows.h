#ifndef OXLI_UI_WINDOWS_CLIENT_WINDOWS_H_
#define OXLI_UI_WINDOWS_CLIENT_WINDOWS_H_

#include <QString>
#include <optional>
#include <string>
#include <system_error>

#include "client/chat_client.h"
#include "client/client_view.h"
#include "ui/mod_general.h"
#include "ui/windows/frm_client_chat.h"
#include "ui/windows/frm_join.h"
#include "ui/windows/gui_batch_queue.h"
#include "ui/windows/host_windows.h"

namespace oxli::ui {

// The client on its network thread and the two windows that show it: the
// join window, filled in from the last join, and the chat window. Create on
// the GUI thread after the QApplication; show join() to begin.
class ClientWindows : private client::ClientView {
 public:
  explicit ClientWindows(WindowSeams seams = {},
                         client::ClientTiming timing = {});
  // Leaves the room before the windows it reports to go.
  ~ClientWindows() override;

  ClientWindows(const ClientWindows&) = delete;
  ClientWindows& operator=(const ClientWindows&) = delete;

  FrmJoin& join() { return join_; }
  FrmClientChat& chat() { return chat_; }

 private:
  // Network thread.
  void Deliver(client::ClientEvent event) override;
  // GUI thread from here on.
  void Join(const client::Destination& where, const std::string& nickname);
  void Joined(const client::Destination& where, const std::string& nickname,
              const std::error_code& error);
  void ShowChat();
  // After a kick: the last room, under the last name.
  void JoinAgain();
  void JoinedAgain(const std::error_code& error);
  void AskForAnotherName(const QString& why);
  // Closing the chat window: what is queued goes out, then the connection
  // closes and both windows go. Runs once.
  void Leave();

  ModGeneral general_;
  GuiBatchQueue<client::ClientEvent> events_;
  client::ChatClient client_;
  QString where_;
  struct Joining {
    client::Destination where;
    std::string nickname;
  };
  std::optional<Joining> joined_;
  FrmClientChat chat_;
  FrmJoin join_;
};

}  // namespace oxli::ui

#endif  // OXLI_UI_WINDOWS_CLIENT_WINDOWS_H_
