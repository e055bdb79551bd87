#include "ui/windows/access_dialogs.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/trust_texts.h"

namespace oxli::ui {
namespace {

constexpr char kTitle[] = "Oxli";

}  // namespace

std::unique_ptr<QMessageBox> MakeTrustBox(QWidget* parent, const QString& where,
                                          const QString& fingerprint) {
  auto box = std::make_unique<QMessageBox>(
      QMessageBox::Warning, QString::fromLatin1(kTitle),
      QString::fromStdString(UntrustedCertificateText(
          where.toStdString(), fingerprint.toStdString())) +
          QStringLiteral("\n\nTrust this room only if its host confirms "
                         "this fingerprint (the host's start line shows "
                         "it). Oxli then remembers it for ") +
          where + QStringLiteral("."),
      QMessageBox::NoButton, parent);
  box->setObjectName(QStringLiteral("msgTrust"));
  box->setTextFormat(Qt::PlainText);
  QPushButton* trust = box->addButton(QStringLiteral("Trust this room"),
                                      QMessageBox::AcceptRole);
  trust->setObjectName(QStringLiteral("cmdTrust"));
  QPushButton* cancel = box->addButton(QMessageBox::Cancel);
  cancel->setText(QStringLiteral("Cancel"));
  cancel->setObjectName(QStringLiteral("cmdCancel"));
  box->setDefaultButton(cancel);
  box->setEscapeButton(cancel);
  return box;
}

bool AskToTrust(QWidget* parent, const QString& where,
                const QString& fingerprint) {
  const std::unique_ptr<QMessageBox> box =
      MakeTrustBox(parent, where, fingerprint);
  box->exec();
  return box->clickedButton() ==
         box->findChild<QPushButton*>(QStringLiteral("cmdTrust"));
}

PasswordDialog::PasswordDialog(QWidget* parent, const QString& where,
                               const QString& why)
    : QDialog(parent), txtPassword(new QLineEdit(this)) {
  setObjectName(QStringLiteral("dlgPassword"));
  setWindowTitle(QString::fromLatin1(kTitle));
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(why + QStringLiteral("\n\nThe password for ") +
                               where + QStringLiteral(":"),
                           this);
  label->setObjectName(QStringLiteral("lblWhy"));
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  layout->addWidget(label);
  txtPassword->setObjectName(QStringLiteral("txtPassword"));
  txtPassword->setEchoMode(QLineEdit::Password);
  layout->addWidget(txtPassword);
  auto* buttons = new QDialogButtonBox(
      QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("cmdOK"));
  buttons->button(QDialogButtonBox::Cancel)
      ->setObjectName(QStringLiteral("cmdCancel"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  txtPassword->setFocus();
}

QString PasswordDialog::password() const { return txtPassword->text(); }

std::optional<QString> AskForPassword(QWidget* parent, const QString& where,
                                      const QString& why) {
  PasswordDialog dialog(parent, where, why);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.password();
}

}  // namespace oxli::ui
