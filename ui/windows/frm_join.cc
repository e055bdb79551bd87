#include "ui/windows/frm_join.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <utility>

#include "protocol/limits.h"
#include "ui/join_checks.h"
#include "ui/start_checks.h"
#include "ui/windows/port_key_filter.h"
#include "ui/windows/twips.h"
#include "ui/windows/window_style.h"

namespace oxli::ui {
namespace {

QLabel* MakeLabel(const QString& name, const QString& text, QPoint place,
                  QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setTextFormat(Qt::PlainText);
  label->move(place);
  label->adjustSize();
  return label;
}

QLineEdit* MakeEntryBox(const QString& name, const QRect& place,
                        QWidget* parent) {
  auto* box = new QLineEdit(parent);
  box->setObjectName(name);
  box->setGeometry(place);
  SetBoxColours(*box, kEntryBackground, kEntryText);
  return box;
}

}  // namespace

FrmJoin::FrmJoin(JoinFunction join, std::function<void()> on_joined,
                 MessageBoxFunction message_box)
    : join_(std::move(join)),
      on_joined_(std::move(on_joined)),
      message_box_(std::move(message_box)) {
  setObjectName(QStringLiteral("frmJoin"));
  setWindowTitle(QStringLiteral("Oxli - Join a Room"));
  setWindowIcon(ProgramIcon());
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFont(WindowFont());
  setFixedSize(TwipsToPixels(5055), TwipsToPixels(1290));

  Label1[0] = MakeLabel(QStringLiteral("Label1_0"), QStringLiteral("Server:"),
                        TwipsPoint(120, 120), this);
  txtServer = MakeEntryBox(QStringLiteral("txtServer"),
                           TwipsRect(1050, 75, 2490, 285), this);
  Label1[1] = MakeLabel(QStringLiteral("Label1_1"), QStringLiteral("Port:"),
                        TwipsPoint(3600, 105), this);
  txtPort = MakeEntryBox(QStringLiteral("txtPort"),
                         TwipsRect(4035, 60, 930, 285), this);
  txtPort->setText(QString::number(limits::kDefaultPort));
  txtPort->setMaxLength(5);
  txtPort->installEventFilter(new PortKeyFilter(txtPort));
  Label1[2] = MakeLabel(QStringLiteral("Label1_2"), QStringLiteral("Nickname:"),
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

  if (const QScreen* display = screen()) {
    QRect place(QPoint(), frameGeometry().size());
    place.moveCenter(display->availableGeometry().center());
    move(place.topLeft());
  }
}

void FrmJoin::Fill(const QString& server, const QString& port_text,
                   const QString& nickname) {
  if (!server.isEmpty()) txtServer->setText(server);
  if (!port_text.isEmpty()) txtPort->setText(port_text);
  if (!nickname.isEmpty()) txtNickname->setText(nickname);
}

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
  joining_ = check.destination;
  cmdJoin->setEnabled(false);
  join_(check.destination, check.nickname);
}

void FrmJoin::Answered(const std::error_code& error) {
  if (!joining_) return;
  const client::Destination where = *std::exchange(joining_, std::nullopt);
  cmdJoin->setEnabled(true);
  if (error) {
    Complain(QString::fromStdString(ConnectFailureMessage(where, error)),
             *txtServer, true);
    return;
  }
  on_joined_();
}

void FrmJoin::Complain(const QString& text, QLineEdit& field, bool select_all) {
  message_box_(this, QMessageBox::Critical, QString::fromLatin1(kMessageTitle),
               text);
  field.setFocus();
  if (select_all) field.selectAll();
}

}  // namespace oxli::ui
