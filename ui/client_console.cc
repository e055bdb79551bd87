/*
 * Turns client events into text lines and passes them to the line callback, with a timestamp in
 * front when there is a clock. Deliver and WritePresentNames both take the mutex and then reach
 * AppendLine through the private TranscriptSink base, so lines from different threads do not mix.
 */
#include "ui/client_console.h"

#include <vector>

#include "ui/client_lines.h"
#include "ui/timestamp.h"

namespace oxli::ui {

ClientConsole::ClientConsole(std::string my_nickname, WriteLine write_line,
                             Clock clock)
    : write_line_(std::move(write_line)), clock_(std::move(clock)) {
  general_.SetMyNickname(std::move(my_nickname));
}

void ClientConsole::Deliver(client::ClientEvent event) {
  std::lock_guard lock(mutex_);
  present_.Follow(event);
  // AppendLine gets only the line, so the event's time reaches it through this member; it is
  // cleared afterwards, or a later list of names would carry an old time.
  event_time_ = event.when;
  AddClientLine(event, general_, *this);
  event_time_.reset();
}

void ClientConsole::WritePresentNames() {
  std::lock_guard lock(mutex_);
  const std::vector<std::string> names = present_.Sorted();
  if (names.empty()) {
    return ModGeneral::AddChatLine(*this, colours::kNavy,
                                   "> Not in the room now.");
  }
  std::string text = "> In the room (" + std::to_string(names.size()) + "): ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += ", ";
    text += names[i];
  }
  // The names are shown already; a line of one colour carries them as they
  // are.
  AppendLine({{text, colours::kNavy, false}});
}

// Called with mutex_ held. It must not lock again, as std::mutex is not recursive.
void ClientConsole::AppendLine(StyledLine line) {
  if (!clock_) return write_line_(PlainText(line));
  write_line_(Iso8601LocalTime(event_time_.value_or(clock_())) + " " +
              PlainText(line));
}

}  // namespace oxli::ui
