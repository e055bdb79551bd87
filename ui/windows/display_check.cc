/*
 * Decides from environment variables alone whether Qt would find a display.
 */
#include "ui/windows/display_check.h"

#include <string_view>

namespace oxli::ui {
namespace {

bool IsSet(const EnvironmentLookup& environment, const char* name) {
  const char* value = environment(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

bool DisplayAvailable(const EnvironmentLookup& environment) {
  const bool x11 = IsSet(environment, "DISPLAY");
  const bool wayland = IsSet(environment, "WAYLAND_DISPLAY");
  const char* chosen = environment("QT_QPA_PLATFORM");
  if (chosen == nullptr || *chosen == '\0') return x11 || wayland;
  // A list such as "wayland;xcb" is tried in order; any entry that can work
  // will do.
  std::string_view platforms(chosen);
  // With "wayland;xcb" and just DISPLAY set, the wayland entry fails, the loop moves on and xcb
  // gives true.
  while (!platforms.empty()) {
    const std::size_t end = platforms.find(';');
    const std::string_view platform = platforms.substr(0, end);
    // Drops options after a colon, so "xcb:option" counts as xcb.
    const std::string_view name = platform.substr(0, platform.find(':'));
    if (name == "xcb") {
      if (x11) return true;
    } else if (name.starts_with("wayland")) {
      if (wayland) return true;
    } else if (!name.empty()) {
      // Another named platform needs no display; an empty entry, as in ";", is passed over and
      // proves nothing.
      return true;
    }
    platforms = end == std::string_view::npos ? std::string_view()
                                              : platforms.substr(end + 1);
  }
  return false;
}

}  // namespace oxli::ui
