#include "ui/windows/frm_start.h"

#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <optional>
#include <string>

#include "ui/access_text.h"
#include "ui/styled_line.h"
#include "ui/windows/form_controls.h"
#include "ui/windows/form_line.h"
#include "ui/windows/frm_chat.h"
#include "ui/windows/twips.h"

namespace oxli::ui {

FrmStart::FrmStart(host::ChatHost& host, ModGeneral& general, FrmChat& chat,
                   MessageBoxFunction message_box)
    : host_(host),
      general_(general),
      chat_(chat),
      message_box_(std::move(message_box)) {
  SetUpFormWindow(*this, QStringLiteral("frmStart"),
                  QStringLiteral("Oxli - Lets Start a Server!"), 5055, 1770);

  Label1[0] =
      MakeLabelAt(QStringLiteral("Label1_0"), QStringLiteral("Nickname:"),
                  TwipsPoint(120, 120), this);
  // Twips are divided by 15 and the remainder dropped: this box lands at x 70, y 5, and is 166
  // pixels wide and 19 high.
  txtNickname = MakeEntryBox(QStringLiteral("txtNickname"),
                             TwipsRect(1050, 75, 2490, 285), this);
  Label1[1] = MakeLabelAt(QStringLiteral("Label1_1"), QStringLiteral("Port:"),
                          TwipsPoint(3600, 105), this);
  txtPort = MakePortBox(TwipsRect(4035, 60, 930, 285), this);

  // The grey line with the white one over its lower row draws an etched
  // rule.
  Line1[0] = new FormLine(TwipsPoint(120, 480), TwipsPoint(4920, 480),
                          QColor(128, 128, 128), 2, this);
  Line1[0]->setObjectName(QStringLiteral("Line1_0"));
  // Made after the grey line because a later sibling stacks above an earlier one; in the other
  // order the wider grey line would cover it.
  Line1[1] = new FormLine(TwipsPoint(120, 480), TwipsPoint(4920, 480),
                          QColor(255, 255, 255), 1, this);
  Line1[1]->setObjectName(QStringLiteral("Line1_1"));

  Label2 = MakeLabel(
      QStringLiteral("Label2"),
      QStringLiteral("Enter your desired nickname on the server and the port "
                     "for the server above. After filling them out select "
                     "\"Start\" to begin hosting your own group chat server!"),
      this);
  Label2->setGeometry(TwipsRect(120, 570, 4815, 615));
  Label2->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  Label2->setWordWrap(true);
  QPalette label2_colours = Label2->palette();
  label2_colours.setColor(QPalette::WindowText, QColor(255, 128, 0));
  Label2->setPalette(label2_colours);

  cmdStart = new QPushButton(QStringLiteral("&Start \u00bb"), this);
  cmdStart->setObjectName(QStringLiteral("cmdStart"));
  cmdStart->setGeometry(TwipsRect(3615, 1290, 1335, 375));
  cmdStart->setAutoDefault(false);
  connect(cmdStart, &QPushButton::clicked, this, &FrmStart::Start);

  setTabOrder(txtNickname, txtPort);
  setTabOrder(txtPort, cmdStart);
  txtNickname->setFocus();

  CentreOnScreen(*this);
}

void FrmStart::Start() {
  const StartCheck check = CheckStart(txtNickname->text().toStdString(),
                                      txtPort->text().toStdString());
  txtNickname->setText(QString::fromStdString(check.nickname));
  txtPort->setText(QString::fromStdString(check.port_text));
  if (check.problem) {
    Complain(
        QString::fromStdString(check.problem->message),
        check.problem->field == StartField::kNickname ? *txtNickname : *txtPort,
        check.problem->select_all);
    return;
  }
  if (const std::error_code error =
          host_.StartListening(check.port, check.nickname)) {
    Complain(
        QString::fromStdString(ListenFailureMessage(check.port_text, error)),
        *txtPort, true);
    return;
  }
  general_.SetMyNickname(check.nickname);
  chat_.show();
  chat_.ShowHostAlone(check.nickname);
  std::optional<std::string> tls_certificate;
  if (tls_certificate_text_) tls_certificate = tls_certificate_text_();
  for (const std::string& line :
       HostStartLines(host_.LocalIP(), check.port_text, check.port,
                      host_.history(), tls_certificate)) {
    ModGeneral::AddChatLine(chat_.transcript(), colours::kGreen, line);
  }
  if (host_.HasPassword()) {
    ModGeneral::AddChatLine(
        chat_.transcript(), colours::kGreen,
        PasswordRoomLineText("Invite… in the user list's menu"));
  }
  chat_.SetRoomUrl(RoomUrl(host_.LocalIP(), check.port, host_.ServesTls()));
  chat_.FocusMessageBox();
  hide();
}

void FrmStart::Complain(const QString& text, QLineEdit& field,
                        bool select_all) {
  ComplainAbout(message_box_, this, text, field, select_all);
}

}  // namespace oxli::ui
