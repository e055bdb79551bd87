/*
 * Holds the look shared by the windows: font, box colours and icon.
 */
#include "ui/windows/window_style.h"

#include <QPalette>
#include <QWidget>

namespace oxli::ui {

QFont WindowFont() {
  QFont font(QStringLiteral("Verdana"));
  font.setPointSizeF(8.25);
  return font;
}

void SetBoxColours(QWidget& box, const QColor& background, const QColor& text) {
  // Works on a copy of the box's palette, so roles other than Base and Text keep their colours.
  QPalette colours = box.palette();
  colours.setColor(QPalette::Base, background);
  colours.setColor(QPalette::Text, text);
  box.setPalette(colours);
}

QIcon ProgramIcon() { return QIcon(QStringLiteral(":/oxli/oxli.png")); }

}  // namespace oxli::ui
