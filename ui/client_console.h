#ifndef OXLI_UI_CLIENT_CONSOLE_H_
#define OXLI_UI_CLIENT_CONSOLE_H_

#include <chrono>
#include <functional>
#include <string>

#include "client/client_view.h"
#include "ui/mod_general.h"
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

  // With a clock, each line begins with the local time it gives when the
  // line comes, and a space.
  ClientConsole(std::string my_nickname, WriteLine write_line,
                Clock clock = {});

  void Deliver(client::ClientEvent event) override;

 private:
  void AppendLine(StyledLine line) override;

  ModGeneral general_;
  WriteLine write_line_;
  Clock clock_;
};

}  // namespace oxli::ui

#endif  // OXLI_UI_CLIENT_CONSOLE_H_
