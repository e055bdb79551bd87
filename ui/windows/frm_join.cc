#include "ui/windows/frm_join.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <utility>

#include "client/failure_text.h"
#include "ui/join_checks.h"
#include "ui/windows/form_controls.h"
#include "ui/windows/twips.h"

namespace oxli::ui {

FrmJoin::FrmJoin(JoinFunction join, std::function<void()> on_joined,
                 MessageBoxFunction message_box)
    : join_(std::move(join)),
      on_joined_(std::move(on_joined)),
      message_box_(std::move(message_box)) {
  SetUpFormWindow(*this, QStringLiteral("frmJoin"),
                  QStringLiteral("Oxli - Join a Room"), 5055, 1290);

  Label1[0] = MakeLabelAt(QStringLiteral("Label1_0"), QStringLiteral("Server:"),
                          TwipsPoint(120, 120), this);
  txtServer = MakeEntryBox(QStringLiteral("txtServer"),
                           TwipsRect(1050, 75, 2490, 285), this);
  Label1[1] = MakeLabelAt(QStringLiteral("Label1_1"), QStringLiteral("Port:"),
                          TwipsPoint(3600, 105), this);
  txtPort = MakePortBox(TwipsRect(4035, 60, 930, 285), this);
  Label1[2] =
      MakeLabelAt(QStringLiteral("Label1_2"), QStringLiteral("Nickname:"),
                  TwipsPoint(120, 510), this);
  txtNickname = MakeEntryBox(QStringLiteral("txtNickname"),
                             TwipsRect(1050, 465, 2490, 285), this);

  cmdJoin = new QPushButton(QStringLiteral("&Join \u00bb"), this);
  cmdJoin->setObjectName(QStringLiteral("cmdJoin"));
  cmdJoin->setGeometry(TwipsRect(3615, 810, 1335, 375));
  cmdJoin->setDefault(true);
  connect(cmdJoin, &QPushButton::clicked, this, &FrmJoin::Join);

  // Installed after the port's key filter, so Enter is seen before that
  // filter drops it.
  for (QLineEdit* box : {txtServer, txtPort, txtNickname})
    box->installEventFilter(this);

  setTabOrder(txtServer, txtPort);
  setTabOrder(txtPort, txtNickname);
  setTabOrder(txtNickname, cmdJoin);
  txtServer->setFocus();

  CentreOnScreen(*this);
}

// An empty value leaves its box alone, so the port keeps the default set by MakePortBox.
void FrmJoin::Fill(const QString& server, const QString& port_text,
                   const QString& nickname) {
  if (!server.isEmpty()) txtServer->setText(server);
  if (!port_text.isEmpty()) txtPort->setText(port_text);
  if (!nickname.isEmpty()) txtNickname->setText(nickname);
}

// Watches the three boxes. Return and the keypad's Enter both start a join, and returning true
// stops the key there, so it reaches neither the box nor a filter installed earlier.
bool FrmJoin::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      Join();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void FrmJoin::Join() {
  if (joining_) return;
  const JoinCheck check =
      CheckJoin(txtServer->text().toStdString(), txtPort->text().toStdString(),
                txtNickname->text().toStdString());
  txtServer->setText(QString::fromStdString(check.server));
  txtPort->setText(QString::fromStdString(check.port_text));
  txtNickname->setText(QString::fromStdString(check.nickname));
  if (check.problem) {
    QLineEdit* field = check.problem->field == JoinField::kServer ? txtServer
                       : check.problem->field == JoinField::kPort ? txtPort
                                                                  : txtNickname;
    Complain(QString::fromStdString(check.problem->message), *field,
             check.problem->select_all);
    return;
  }
  if (check.invite) invite_ = check.invite;
  joining_ = check.destination;
  cmdJoin->setEnabled(false);
  join_(check.destination, check.nickname, invite_);
}

void FrmJoin::Refused(const QString& why) {
  if (!joining_) return;
  joining_.reset();
  cmdJoin->setEnabled(true);
  if (!why.isEmpty()) Complain(why, *txtServer, false);
}

void FrmJoin::Answered(const std::error_code& error) {
  // An answer with no attempt under way is ignored, as a second answer to the same attempt would
  // be.
  if (!joining_) return;
  // Empties joining_ before the message box or on_joined_ runs, so either one can lead to a new
  // join. The old value is kept for the failure text.
  const client::Destination where = *std::exchange(joining_, std::nullopt);
  cmdJoin->setEnabled(true);
  if (error) {
    Complain(QString::fromStdString(client::ConnectFailureText(where, error)),
             *txtServer, true);
    return;
  }
  on_joined_();
}

// The fixed sentence is joined on with a leading space, so why should be a full sentence with its
// own full stop.
void FrmJoin::AskForAnotherNickname(const QString& why) {
  Complain(why + QStringLiteral(" Please choose another nickname."),
           *txtNickname, true);
}

void FrmJoin::Complain(const QString& text, QLineEdit& field, bool select_all) {
  ComplainAbout(message_box_, this, text, field, select_all);
}

}  // namespace oxli::ui
