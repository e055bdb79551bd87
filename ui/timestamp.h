#ifndef OXLI_UI_TIMESTAMP_H_
#define OXLI_UI_TIMESTAMP_H_

#include <chrono>
#include <string>

namespace oxli::ui {

// The time in ISO 8601, local time with its offset from UTC, to the second:
// "2026-03-01T14:05:09+01:00". Any thread.
std::string Iso8601LocalTime(std::chrono::system_clock::time_point time);

// The local hour and minute, "14:05". Any thread.
std::string LocalHourMinute(std::chrono::system_clock::time_point time);

}  // namespace oxli::ui

#endif  // OXLI_UI_TIMESTAMP_H_
