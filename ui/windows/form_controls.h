#ifndef OXLI_UI_WINDOWS_FORM_CONTROLS_H_
#define OXLI_UI_WINDOWS_FORM_CONTROLS_H_

#include <QPoint>
#include <QRect>
#include <QString>

#include "ui/windows/message_box.h"

class QLabel;
class QLineEdit;
class QWidget;

// The controls and window set-up the start and join windows share.
namespace oxli::ui {

// A fixed-size window with a title bar, a close and a minimize button, the
// program's icon and font.
void SetUpFormWindow(QWidget& form, const QString& name, const QString& title,
                     int width_twips, int height_twips);

// Centred on its screen; called once the controls are in place, so the frame
// has its size.
void CentreOnScreen(QWidget& form);

// A label that shows its text as it is.
QLabel* MakeLabel(const QString& name, const QString& text, QWidget* parent);

// A label sized to its text from its place.
QLabel* MakeLabelAt(const QString& name, const QString& text, QPoint place,
                    QWidget* parent);

QLineEdit* MakeEntryBox(const QString& name, const QRect& place,
                        QWidget* parent);

// "txtPort": holds the default port and lets only digits in.
QLineEdit* MakePortBox(const QRect& place, QWidget* parent);

// Shows the problem and puts the focus back on the box it is about.
void ComplainAbout(const MessageBoxFunction& message_box, QWidget* form,
                   const QString& text, QLineEdit& field, bool select_all);

}  // namespace oxli::ui

#endif  // OXLI_UI_WINDOWS_FORM_CONTROLS_H_
