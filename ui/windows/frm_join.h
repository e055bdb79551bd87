#ifndef OXLI_UI_WINDOWS_FRM_JOIN_H_
#define OXLI_UI_WINDOWS_FRM_JOIN_H_

#include <QWidget>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "client/destination.h"
#include "ui/windows/message_box.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace oxli::ui {

// The client's first window: the server, its port and the nickname. Join
// (the default button: Enter in any box joins) cleans and checks them and
// starts connecting; the answer comes through Answered, and the window stays
// responsive meanwhile. On success it hands over; on any problem a message
// box says what is wrong and this window stays.
class FrmJoin : public QWidget {
 public:
  // Starts a join, with the invite given or pasted as a link, if any; its
  // answer must come to Answered or Refused.
  using JoinFunction = std::function<void(
      const client::Destination& where, const std::string& nickname,
      const std::optional<std::string>& invite)>;

  // on_joined runs after a success.
  FrmJoin(JoinFunction join, std::function<void()> on_joined,
          MessageBoxFunction message_box);

  // GUI thread: the answer to the join started last.
  void Answered(const std::error_code& error);
  // The join started last did not go on, for why (nothing shown when it is
  // empty: the person chose so).
  void Refused(const QString& why);

  // The room refused the nickname: says why and has the person type
  // another, the rest kept.
  void AskForAnotherNickname(const QString& why);

  // Fills the boxes; an empty text leaves its box as it is.
  void Fill(const QString& server, const QString& port_text,
            const QString& nickname);
  // The invite the next joins send, until a pasted link brings another.
  void SetInvite(std::optional<std::string> invite) {
    invite_ = std::move(invite);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Join();
  void Complain(const QString& text, QLineEdit& field, bool select_all);

  JoinFunction join_;
  // The join waiting for its answer, if any.
  std::optional<client::Destination> joining_;
  std::optional<std::string> invite_;
  std::function<void()> on_joined_;
  MessageBoxFunction message_box_;

  std::array<QLabel*, 3> Label1;
  QLineEdit* txtServer;
  QLineEdit* txtPort;
  QLineEdit* txtNickname;
  QPushButton* cmdJoin;
};

}  // namespace oxli::ui

#endif  // OXLI_UI_WINDOWS_FRM_JOIN_H_
