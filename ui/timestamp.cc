#include "ui/timestamp.h"

#include <ctime>
#include <mutex>
#include <string_view>

namespace oxli::ui {

std::string Iso8601LocalTime(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  char text[32];
  std::size_t size = 0;
  {
    // std::localtime hands out one shared result.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    size = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z",
                         std::localtime(&seconds));
  }
  // strftime gives the offset as +hhmm; the extended form matches the rest.
  const std::string_view stamp(text, size);
  if (stamp.size() < 2) return std::string(stamp);
  return std::string(stamp.substr(0, size - 2)) + ':' +
         std::string(stamp.substr(size - 2));
}

}  // namespace oxli::ui
