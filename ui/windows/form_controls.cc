/*
 * Builds the shared parts of the form windows: the fixed frame, labels, entry boxes and the
 * message that sends the user back to a box. A form calls SetUpFormWindow first, adds controls
 * with itself as parent so that Qt deletes them with it, and calls CentreOnScreen last.
 */
#include "ui/windows/form_controls.h"

#include <QLabel>
#include <QLineEdit>
#include <QScreen>

#include "protocol/limits.h"
#include "ui/start_checks.h"
#include "ui/windows/port_key_filter.h"
#include "ui/windows/twips.h"
#include "ui/windows/window_style.h"

namespace oxli::ui {

void SetUpFormWindow(QWidget& form, const QString& name, const QString& title,
                     int width_twips, int height_twips) {
  form.setObjectName(name);
  form.setWindowTitle(title);
  form.setWindowIcon(ProgramIcon());
  // CustomizeWindowHint turns off the default title bar buttons, so each one wanted is named;
  // maximize is left out, as the size is fixed.
  form.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint |
                      Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                      Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  form.setFont(WindowFont());
  form.setFixedSize(TwipsToPixels(width_twips), TwipsToPixels(height_twips));
}

void CentreOnScreen(QWidget& form) {
  if (const QScreen* display = form.screen()) {
    // A 400 by 100 frame on a 1920 by 1080 area at the origin lands at 760, 490.
    QRect place(QPoint(), form.frameGeometry().size());
    place.moveCenter(display->availableGeometry().center());
    form.move(place.topLeft());
  }
}

QLabel* MakeLabel(const QString& name, const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  // Without this QLabel guesses the format, and text that looks like HTML would be rendered.
  label->setTextFormat(Qt::PlainText);
  return label;
}

QLabel* MakeLabelAt(const QString& name, const QString& text, QPoint place,
                    QWidget* parent) {
  QLabel* label = MakeLabel(name, text, parent);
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

QLineEdit* MakePortBox(const QRect& place, QWidget* parent) {
  QLineEdit* box = MakeEntryBox(QStringLiteral("txtPort"), place, parent);
  box->setText(QString::number(limits::kDefaultPort));
  // Five digits hold the highest port, 65535, but also 99999, so the length does not prove the
  // range.
  box->setMaxLength(5);
  box->installEventFilter(new PortKeyFilter(box));
  return box;
}

void ComplainAbout(const MessageBoxFunction& message_box, QWidget* form,
                   const QString& text, QLineEdit& field, bool select_all) {
  message_box(form, QMessageBox::Critical, QString::fromLatin1(kMessageTitle),
              text);
  // Follows the message box, so the focus is set once the user has answered it.
  field.setFocus();
  if (select_all) field.selectAll();
}

}  // namespace oxli::ui
