#ifndef OXLI_UI_WINDOWS_DISPLAY_CHECK_H_
#define OXLI_UI_WINDOWS_DISPLAY_CHECK_H_

#include <functional>

namespace oxli::ui {

// Looks up an environment variable; nullptr when it is not set.
using EnvironmentLookup = std::function<const char*(const char* name)>;

// Whether the windows have somewhere to appear, judged before Qt is started
// (Qt aborts when its platform finds no display). A platform chosen through
// QT_QPA_PLATFORM other than X11 or Wayland, such as offscreen, needs none.
bool DisplayAvailable(const EnvironmentLookup& environment);

}  // namespace oxli::ui

#endif  // OXLI_UI_WINDOWS_DISPLAY_CHECK_H_
