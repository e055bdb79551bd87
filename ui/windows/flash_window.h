#ifndef OXLI_UI_WINDOWS_FLASH_WINDOW_H_
#define OXLI_UI_WINDOWS_FLASH_WINDOW_H_

#include <functional>

class QWidget;

namespace oxli::ui {

// Draws the user's attention to a window once; injectable so tests can see
// each request.
using FlashFunction = std::function<void(QWidget* window)>;

// The real one: asks the window system for attention for a moment, so that
// each call is one flash (asking until the window is active would make many
// lines look like one). The request goes out when the GUI thread returns to its
// event loop, with no repaint needed (a minimized window gets none).
void FlashWindow(QWidget* window);

}  // namespace oxli::ui

#endif  // OXLI_UI_WINDOWS_FLASH_WINDOW_H_
