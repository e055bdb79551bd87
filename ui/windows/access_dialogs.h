#ifndef OXLI_UI_WINDOWS_ACCESS_DIALOGS_H_
#define OXLI_UI_WINDOWS_ACCESS_DIALOGS_H_

#include <QDialog>
#include <QMessageBox>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class QPushButton;

namespace oxli::ui {

// Whether to trust a room whose certificate does not verify, shown with its
// fingerprint. Every such question goes through one of these, so tests can
// answer it.
using TrustFunction = std::function<bool(QWidget* parent, const QString& where,
                                         const QString& fingerprint)>;

// The question itself: "Trust this room" (objectName cmdTrust) or "Cancel"
// (cmdCancel, the default).
std::unique_ptr<QMessageBox> MakeTrustBox(QWidget* parent, const QString& where,
                                          const QString& fingerprint);
// The real one: modal; true for "Trust this room".
bool AskToTrust(QWidget* parent, const QString& where,
                const QString& fingerprint);

// The room's password, asked for with why it is wanted; nullopt on Cancel.
using PasswordFunction = std::function<std::optional<QString>(
    QWidget* parent, const QString& where, const QString& why)>;

// The password box (objectName txtPassword) shows no character typed.
class PasswordDialog : public QDialog {
 public:
  PasswordDialog(QWidget* parent, const QString& where, const QString& why);
  QString password() const;

 private:
  QLineEdit* txtPassword;
};

// The real one: modal.
std::optional<QString> AskForPassword(QWidget* parent, const QString& where,
                                      const QString& why);

}  // namespace oxli::ui

#endif  // OXLI_UI_WINDOWS_ACCESS_DIALOGS_H_
