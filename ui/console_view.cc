/*
 * Turns room events into text lines, holding them in a vector until Open writes the first line and
 * releases them in order of arrival. Public calls and Deliver take the mutex; AppendLine and Text
 * run under it and must not lock again.
 */
#include "ui/console_view.h"

#include "ui/timestamp.h"

namespace oxli::ui {

void ConsoleView::SetMyNickname(std::string nickname) {
  std::lock_guard lock(mutex_);
  general_.SetMyNickname(std::move(nickname));
}

void ConsoleView::SetTimestamps(Clock clock) {
  std::lock_guard lock(mutex_);
  clock_ = std::move(clock);
}

void ConsoleView::Open(const StyledLine& first_line) {
  std::lock_guard lock(mutex_);
  write_line_(Text(first_line));
  for (std::string& line : held_back_) write_line_(std::move(line));
  held_back_.clear();
  open_ = true;
}

void ConsoleView::Deliver(RoomEvent event) {
  std::lock_guard lock(mutex_);
  AddTranscriptLine(event, general_, *this);
}

void ConsoleView::AppendLine(StyledLine line) {
  if (open_) {
    write_line_(Text(line));
  } else {
    // Made into text now, so the timestamp is that of arrival and not of Open.
    held_back_.push_back(Text(line));
  }
}

std::string ConsoleView::Text(const StyledLine& line) const {
  if (!clock_) return PlainText(line);
  return Iso8601LocalTime(clock_()) + " " + PlainText(line);
}

}  // namespace oxli::ui
