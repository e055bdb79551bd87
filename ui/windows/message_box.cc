#include "ui/windows/message_box.h"

namespace oxli::ui {

void ShowMessageBox(QWidget* parent, QMessageBox::Icon icon,
                    const QString& title, const QString& text) {
  QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
  // Otherwise Qt may take text with tags for rich text.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

bool AskToConfirm(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Question, title, text,
                  QMessageBox::Yes | QMessageBox::No, parent);
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

}  // namespace oxli::ui
