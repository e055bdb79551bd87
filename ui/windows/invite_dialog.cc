#include "ui/windows/invite_dialog.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "ui/access_text.h"
#include "ui/timestamp.h"

namespace oxli::ui {

InviteDialog::InviteDialog(QWidget* parent, MakeInvite make)
    : QDialog(parent),
      make_(std::move(make)),
      spnUses(new QSpinBox(this)),
      spnHours(new QSpinBox(this)),
      cmdMakeInvite(new QPushButton(QStringLiteral("&Make link"), this)),
      txtInviteLink(new QLineEdit(this)),
      cmdCopyInvite(new QPushButton(QStringLiteral("&Copy"), this)),
      lblInviteNote(new QLabel(this)) {
  setObjectName(QStringLiteral("dlgInvite"));
  // A window of its own does not take its parent's font by itself.
  setFont(parent->font());
  setWindowTitle(QStringLiteral("Oxli - Invite"));
  spnUses->setObjectName(QStringLiteral("spnUses"));
  spnHours->setObjectName(QStringLiteral("spnHours"));
  cmdMakeInvite->setObjectName(QStringLiteral("cmdMakeInvite"));
  txtInviteLink->setObjectName(QStringLiteral("txtInviteLink"));
  cmdCopyInvite->setObjectName(QStringLiteral("cmdCopyInvite"));
  lblInviteNote->setObjectName(QStringLiteral("lblInviteNote"));

  spnUses->setRange(1, host::access::kMaxInviteUses);
  spnHours->setRange(1, host::access::kMaxInviteHours);
  txtInviteLink->setReadOnly(true);
  txtInviteLink->setMinimumWidth(420);
  lblInviteNote->setWordWrap(true);

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("&Uses:"), spnUses);
  form->addRow(QStringLiteral("&Hours:"), spnHours);
  auto* link_row = new QHBoxLayout;
  link_row->addWidget(txtInviteLink);
  link_row->addWidget(cmdCopyInvite);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(cmdMakeInvite);
  layout->addLayout(link_row);
  layout->addWidget(lblInviteNote);
  layout->addWidget(buttons);

  connect(cmdMakeInvite, &QPushButton::clicked, this, &InviteDialog::Make);
  connect(cmdCopyInvite, &QPushButton::clicked, this, [this] {
    QGuiApplication::clipboard()->setText(txtInviteLink->text());
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void InviteDialog::Begin() {
  spnUses->setValue(host::access::Invites::kDefaultUses);
  spnHours->setValue(
      static_cast<int>(host::access::Invites::kDefaultLife.count()));
  // A link shown before is not shown again.
  txtInviteLink->clear();
  cmdCopyInvite->setEnabled(false);
  lblInviteNote->setText(
      QStringLiteral("The link lets that many people join within those "
                     "hours, without the password. It is shown only once."));
  show();
  raise();
  activateWindow();
  cmdMakeInvite->setFocus();
}

void InviteDialog::Make() {
  const std::optional<host::access::Invites::Made> made =
      make_({spnUses->value(), std::chrono::hours(spnHours->value())});
  if (!made) {
    lblInviteNote->setText(QStringLiteral(
        "The room has no password: anyone can join without an invite."));
    return;
  }
  const QString link =
      QString::fromStdString(InviteLink(room_url_, made->token));
  txtInviteLink->setText(link);
  txtInviteLink->selectAll();
  cmdCopyInvite->setEnabled(true);
  QGuiApplication::clipboard()->setText(link);
  lblInviteNote->setText(
      QStringLiteral("Copied to the clipboard. Invite %1 is good for %2 "
                     "until %3; it is shown only this once.")
          .arg(made->id)
          .arg(QString::fromStdString(UsesText(made->uses)))
          .arg(QString::fromStdString(Iso8601LocalTime(made->expires))));
}

}  // namespace oxli::ui
