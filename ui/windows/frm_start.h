#ifndef OXLI_UI_WINDOWS_FRM_START_H_
#define OXLI_UI_WINDOWS_FRM_START_H_

#include <QWidget>
#include <array>
#include <functional>
#include <string>

#include "host/chat_host.h"
#include "ui/mod_general.h"
#include "ui/start_checks.h"
#include "ui/windows/message_box.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace oxli::ui {

class FormLine;
class FrmChat;

// The first window: the host's nickname and the port to listen on. Start
// cleans and checks both, listens, and hands over to the chat window.
class FrmStart : public QWidget {
 public:
  FrmStart(host::ChatHost& host, ModGeneral& general, FrmChat& chat,
           MessageBoxFunction message_box);

  // With TLS on: the text that names the certificate in use at the moment
  // of Start ("TLS: certificate for …"), for the start lines, which then
  // give https:// too.
  void SetTlsCertificateText(std::function<std::string()> text) {
    tls_certificate_text_ = std::move(text);
  }

 private:
  // The start sequence; on any problem a message box says what is wrong and
  // this window stays.
  void Start();
  void Complain(const QString& text, QLineEdit& field, bool select_all);

  host::ChatHost& host_;
  ModGeneral& general_;
  FrmChat& chat_;
  MessageBoxFunction message_box_;
  std::function<std::string()> tls_certificate_text_;

  std::array<QLabel*, 2> Label1;
  QLineEdit* txtNickname;
  QLineEdit* txtPort;
  std::array<FormLine*, 2> Line1;
  QLabel* Label2;
  QPushButton* cmdStart;
};

}  // namespace oxli::ui

#endif  // OXLI_UI_WINDOWS_FRM_START_H_
