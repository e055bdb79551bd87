#ifndef OXLI_UI_WINDOWS_MESSAGE_BOX_H_
#define OXLI_UI_WINDOWS_MESSAGE_BOX_H_

#include <QMessageBox>
#include <QString>
#include <functional>

class QWidget;

namespace oxli::ui {

// Every message box of the windows goes through one of these, so tests can
// see what would be shown. Each box has a single OK button.
using MessageBoxFunction =
    std::function<void(QWidget* parent, QMessageBox::Icon icon,
                       const QString& title, const QString& text)>;

// The real one: modal, waits for OK.
void ShowMessageBox(QWidget* parent, QMessageBox::Icon icon,
                    const QString& title, const QString& text);

// A question with Yes and No; true for Yes. Goes through one of these for
// the same reason.
using ConfirmFunction = std::function<bool(
    QWidget* parent, const QString& title, const QString& text)>;

// The real one: modal, No by default.
bool AskToConfirm(QWidget* parent, const QString& title, const QString& text);

}  // namespace oxli::ui

#endif  // OXLI_UI_WINDOWS_MESSAGE_BOX_H_
