#include "ui/timestamp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace oxli::ui {
namespace {

// Sets the local time zone for one test and puts the old one back.
class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~TimeZone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

TEST(TimestampTest, LocalTimeWithItsOffsetInTheExtendedForm) {
  // 2026-03-01T13:05:09Z
  const auto time = std::chrono::system_clock::from_time_t(1772370309);
  const struct {
    const char* zone;
    const char* stamp;
  } kCases[] = {
      {"UTC0", "2026-03-01T13:05:09+00:00"},
      {"<+0530>-5:30", "2026-03-01T18:35:09+05:30"},
      {"<-0330>3:30", "2026-03-01T09:35:09-03:30"},
      // The offset of the day itself, summer time or not.
      {"CET-1CEST,M3.5.0,M10.5.0/3", "2026-03-01T14:05:09+01:00"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.zone);
    TimeZone zone(c.zone);
    EXPECT_EQ(Iso8601LocalTime(time), c.stamp);
  }
  TimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  EXPECT_EQ(Iso8601LocalTime(time + std::chrono::days(120)),
            "2026-06-29T15:05:09+02:00");
}

}  // namespace
}  // namespace oxli::ui
