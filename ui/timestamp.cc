/*
 * Formats time points as local time through one locked helper, which returns an empty string when
 * the time cannot be converted.
 */
#include "ui/timestamp.h"

#include <ctime>
#include <mutex>
#include <string_view>

namespace oxli::ui {
namespace {

std::string LocalTime(std::chrono::system_clock::time_point time,
                      const char* format) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  char text[32];
  // std::localtime hands out one shared result.
  static std::mutex mutex;
  // Held until strftime has read the shared result, which another call would overwrite.
  std::lock_guard lock(mutex);
  const std::tm* local = std::localtime(&seconds);
  if (local == nullptr) return {};
  return std::string(text, std::strftime(text, sizeof text, format, local));
}

}  // namespace

std::string LocalHourMinute(std::chrono::system_clock::time_point time) {
  return LocalTime(time, "%H:%M");
}

std::string Iso8601LocalTime(std::chrono::system_clock::time_point time) {
  const std::string text = LocalTime(time, "%Y-%m-%dT%H:%M:%S%z");
  const std::size_t size = text.size();
  // strftime gives the offset as +hhmm; the extended form matches the rest.
  const std::string_view stamp(text);
  // An empty text from LocalTime would make size - 2 wrap around below.
  if (stamp.size() < 2) return std::string(stamp);
  // The colon goes before the last two characters: "+0100" becomes "+01:00".
  return std::string(stamp.substr(0, size - 2)) + ':' +
         std::string(stamp.substr(size - 2));
}

}  // namespace oxli::ui
