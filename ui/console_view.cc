#include "ui/console_view.h"

namespace oxli::ui {

void ConsoleView::SetMyNickname(std::string nickname) {
  std::lock_guard lock(mutex_);
  general_.SetMyNickname(std::move(nickname));
}

void ConsoleView::Open(const std::vector<StyledLine>& first_lines) {
  std::lock_guard lock(mutex_);
  for (const StyledLine& line : first_lines) Write(line);
  for (const StyledLine& line : held_back_) Write(line);
  held_back_.clear();
  open_ = true;
}

void ConsoleView::Deliver(RoomEvent event) {
  std::lock_guard lock(mutex_);
  AddTranscriptLine(event, general_, *this);
}

void ConsoleView::AppendLine(StyledLine line) {
  if (open_) {
    Write(line);
  } else {
    held_back_.push_back(std::move(line));
  }
}

void ConsoleView::Write(const StyledLine& line) {
  out_ << PlainText(line) << std::endl;
}

}  // namespace oxli::ui
