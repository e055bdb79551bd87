#ifndef OXLI_UI_CONSOLE_VIEW_H_
#define OXLI_UI_CONSOLE_VIEW_H_

#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "ui/mod_general.h"
#include "ui/room_events.h"
#include "ui/styled_line.h"

namespace oxli::ui {

// The room as plain text lines on a stream, one line each, flushed: the view
// of a host without a window. Room events arrive on the network thread; lines
// that come before Open are held back, so the start line is always first.
class ConsoleView final : public host::RoomView, private TranscriptSink {
 public:
  explicit ConsoleView(std::ostream& out) : out_(out) {}

  // Any thread, before the room starts.
  void SetMyNickname(std::string nickname);

  // Writes the first line, then whatever came before it, and from then on
  // writes each line as it comes.
  void Open(const StyledLine& first_line);

 private:
  void Deliver(RoomEvent event) override;
  void AppendLine(StyledLine line) override;
  void Write(const StyledLine& line);

  std::ostream& out_;
  std::mutex mutex_;
  bool open_ = false;
  std::vector<StyledLine> held_back_;
  ModGeneral general_;
};

}  // namespace oxli::ui

#endif  // OXLI_UI_CONSOLE_VIEW_H_
