#include "ui/windows/flash_window.h"

#include <QApplication>

namespace oxli::ui {

namespace {

// Long enough to be seen, short enough that lines in a row flash apart.
constexpr int kFlashMilliseconds = 600;

}  // namespace

void FlashWindow(QWidget* window) {
  QApplication::alert(window, kFlashMilliseconds);
}

}  // namespace oxli::ui
