#ifndef OXLI_UI_CONSOLE_VIEW_H_
#define OXLI_UI_CONSOLE_VIEW_H_

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ui/mod_general.h"
#include "ui/room_events.h"
#include "ui/styled_line.h"

namespace oxli::ui {

// The room as plain text lines, one each: the view of a host without a
// window. Room events arrive on the network thread; lines that come before
// Open are held back, so the start line is always first. write_line must not
// wait for a reader (a ConsoleWriter's WriteLine does not).
class ConsoleView final : public host::RoomView, private TranscriptSink {
 public:
  using WriteLine = std::function<void(std::string line)>;
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  explicit ConsoleView(WriteLine write_line)
      : write_line_(std::move(write_line)) {}

  // Any thread, before the room starts.
  void SetMyNickname(std::string nickname);
  // Any thread, before the room starts: from then on each line begins with
  // the local time clock gives when the line comes, and a space.
  void SetTimestamps(Clock clock);

  // Writes the first line, then whatever came before it, and from then on
  // writes each line as it comes.
  void Open(const StyledLine& first_line);

 private:
  void Deliver(RoomEvent event) override;
  void AppendLine(StyledLine line) override;
  std::string Text(const StyledLine& line) const;

  const WriteLine write_line_;
  std::mutex mutex_;
  Clock clock_;
  bool open_ = false;
  std::vector<std::string> held_back_;
  ModGeneral general_;
};

}  // namespace oxli::ui

#endif  // OXLI_UI_CONSOLE_VIEW_H_
