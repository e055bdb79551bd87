#ifndef OXLI_UI_CLIENT_CONSOLE_H_
#define OXLI_UI_CLIENT_CONSOLE_H_

#include <functional>
#include <string>

#include "client/client_view.h"
#include "ui/mod_general.h"
#include "ui/styled_line.h"

namespace oxli::ui {

// The client's transcript as plain text lines, one per event that has one,
// handed to write_line without a line end. Events arrive on the client's
// network thread, so write_line must not wait on a reader.
class ClientConsole final : public client::ClientView, private TranscriptSink {
 public:
  using WriteLine = std::function<void(std::string line)>;

  ClientConsole(std::string my_nickname, WriteLine write_line);

  void Deliver(const client::ClientEvent& event) override;

 private:
  void AppendLine(StyledLine line) override;

  ModGeneral general_;
  WriteLine write_line_;
};

}  // namespace oxli::ui

#endif  // OXLI_UI_CLIENT_CONSOLE_H_
