#include "ui/windows/flash_window.h"

#include <QApplication>

namespace oxli::ui {

void FlashWindow(QWidget* window) { QApplication::alert(window, 0); }

}  // namespace oxli::ui
