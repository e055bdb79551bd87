#ifndef OXLI_UI_WINDOWS_FRM_JOIN_H_
#define OXLI_UI_WINDOWS_FRM_JOIN_H_

#include <QWidget>
#include <array>
#include <functional>
#include <string>
#include <system_error>

#include "client/destination.h"
#include "ui/windows/message_box.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace oxli::ui {

// The client's first window: the server, its port and the nickname. Join
// (the default button: Enter in any box joins) cleans and checks them,
// connects, and hands over on success; on any problem a message box says
// what is wrong and this window stays.
class FrmJoin : public QWidget {
 public:
  using JoinFunction = std::function<std::error_code(
      const client::Destination& where, const std::string& nickname)>;

  // join connects and waits for the answer; on_joined runs after a success.
  FrmJoin(JoinFunction join, std::function<void()> on_joined,
          MessageBoxFunction message_box);

  // Fills the boxes; an empty text leaves its box as it is.
  void Fill(const QString& server, const QString& port_text,
            const QString& nickname);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Join();
  void Complain(const QString& text, QLineEdit& field, bool select_all);

  JoinFunction join_;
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
