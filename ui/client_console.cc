#include "ui/client_console.h"

#include "ui/client_lines.h"
#include "ui/timestamp.h"

namespace oxli::ui {

ClientConsole::ClientConsole(std::string my_nickname, WriteLine write_line,
                             Clock clock)
    : write_line_(std::move(write_line)), clock_(std::move(clock)) {
  general_.SetMyNickname(std::move(my_nickname));
}

void ClientConsole::Deliver(client::ClientEvent event) {
  AddClientLine(event, general_, *this);
}

void ClientConsole::AppendLine(StyledLine line) {
  if (!clock_) return write_line_(PlainText(line));
  write_line_(Iso8601LocalTime(clock_()) + " " + PlainText(line));
}

}  // namespace oxli::ui
