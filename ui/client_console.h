#ifndef OXLI_UI_CLIENT_CONSOLE_H_
#define OXLI_UI_CLIENT_CONSOLE_H_

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "client/client_view.h"
#include "ui/mod_general.h"
#include "ui/present_names.h"
#include "ui/styled_line.h"

namespace oxli::ui {

// The client's transcript as plain text lines, one per event that has one,
// handed to write_line without a line end. Events arrive on the client's
// network thread, so write_line must not wait for a reader (a ConsoleWriter's
// WriteLine does not).
class ClientConsole final : public client::ClientView, private TranscriptSink {
 public:
  using WriteLine = std::function<void(std::string line)>;
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // With a clock, each line begins with the local time and a space: the
  // host's time of the event when it gives one, else the clock's when the
  // line comes.
  ClientConsole(std::string my_nickname, WriteLine write_line,
                Clock clock = {});

  void Deliver(client::ClientEvent event) override;

  // Any thread: one line naming who is present, sorted as the window's
  // list.
  void WritePresentNames();

 private:
  void AppendLine(StyledLine line) override;

  std::mutex mutex_;
  ModGeneral general_;
  PresentNames present_;
  WriteLine write_line_;
  Clock clock_;
  // The time of the event being written, when it has one.
  std::optional<std::chrono::system_clock::time_point> event_time_;
};

}  // namespace oxli::ui

#endif  // OXLI_UI_CLIENT_CONSOLE_H_
