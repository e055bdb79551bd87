#ifndef OXLI_UI_WINDOWS_CLIENT_WINDOWS_H_
#define OXLI_UI_WINDOWS_CLIENT_WINDOWS_H_

#include <QString>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "client/chat_client.h"
#include "client/client_view.h"
#include "client/join_options.h"
#include "client/pin_store.h"
#include "ui/mod_general.h"
#include "ui/windows/frm_client_chat.h"
#include "ui/windows/frm_join.h"
#include "ui/windows/gui_batch_queue.h"
#include "ui/windows/host_windows.h"

namespace oxli::ui {

// The client on its network thread and the two windows that show it: the
// join window, filled in from the last join, and the chat window. A room
// whose certificate does not verify is asked about once, then pinned; one
// that wants a password has it asked for. Create on the GUI thread after the
// QApplication; show join() to begin.
class ClientWindows : private client::ClientView {
 public:
  explicit ClientWindows(WindowSeams seams = {},
                         client::ClientTiming timing = {},
                         client::TlsSettings tls = {});
  // Leaves the room before the windows it reports to go.
  ~ClientWindows() override;

  ClientWindows(const ClientWindows&) = delete;
  ClientWindows& operator=(const ClientWindows&) = delete;

  FrmJoin& join() { return join_; }
  FrmClientChat& chat() { return chat_; }

 private:
  struct Joining {
    client::Destination where;
    std::string nickname;
    client::JoinOptions options;
  };

  // Network thread.
  void Deliver(client::ClientEvent event) override;
  // GUI thread from here on.
  void Join(const client::Destination& where, const std::string& nickname,
            const std::optional<std::string>& invite);
  void StartJoin(Joining joining);
  void Joined(const Joining& joining, const std::error_code& error);
  void ShowChat();
  // After a kick, a refused certificate or password: the last room, under
  // the last name.
  void JoinAgain();
  void JoinedAgain(const std::error_code& error);
  void AskForAnotherName(const QString& why);
  void AskForPassword(const QString& why);
  // A certificate refused on reconnecting: the warning.
  void CertificateRefused(const client::ClientEvent& event);
  // What a refused certificate leads to: true when the person chose to
  // trust it (it is pinned then, and the join may go again); a changed one
  // gets the warning and false.
  bool TrustAfterRefusal(const client::ClientEvent& refused,
                         const client::Destination& where, QWidget* parent);
  std::optional<client::ClientEvent> TakeRefusal();
  // The pin for a TLS destination, read anew: the person may have removed
  // it meanwhile.
  client::JoinOptions WithPin(client::JoinOptions options,
                              const client::Destination& where) const;
  // Closing the chat window: what is queued goes out, then the connection
  // closes and both windows go. Runs once.
  void Leave();

  ModGeneral general_;
  MessageBoxFunction message_box_;
  TrustFunction trust_;
  PasswordFunction password_;
  client::PinStore pins_;
  GuiBatchQueue<client::ClientEvent> events_;
  client::ChatClient client_;
  QString where_;
  std::optional<Joining> joined_;
  // The last certificate refused, for the answer that follows it.
  std::mutex refusal_mutex_;
  std::optional<client::ClientEvent> refusal_;
  FrmClientChat chat_;
  FrmJoin join_;
};

}  // namespace oxli::ui

#endif  // OXLI_UI_WINDOWS_CLIENT_WINDOWS_H_
