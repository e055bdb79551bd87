#ifndef OXLI_UI_WINDOWS_WINDOW_STYLE_H_
#define OXLI_UI_WINDOWS_WINDOW_STYLE_H_

#include <QColor>
#include <QFont>
#include <QIcon>

class QWidget;

// What the two windows share: the font every control uses, the colours of
// the entry boxes and lists, and the program icon.
namespace oxli::ui {

inline const QColor kEntryBackground{0, 0, 0};
inline const QColor kEntryText{0, 255, 0};

// "Verdana" 8.25 points.
QFont WindowFont();

// Background and text colour of a box or list.
void SetBoxColours(QWidget& box, const QColor& background, const QColor& text);

// The icon of both windows and of the program.
QIcon ProgramIcon();

}  // namespace oxli::ui

#endif  // OXLI_UI_WINDOWS_WINDOW_STYLE_H_
