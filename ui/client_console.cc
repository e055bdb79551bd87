#include "ui/client_console.h"

#include "ui/client_lines.h"

namespace oxli::ui {

ClientConsole::ClientConsole(std::string my_nickname, WriteLine write_line)
    : write_line_(std::move(write_line)) {
  general_.SetMyNickname(std::move(my_nickname));
}

void ClientConsole::Deliver(const client::ClientEvent& event) {
  AddClientLine(event, general_, *this);
}

void ClientConsole::AppendLine(StyledLine line) {
  write_line_(PlainText(line));
}

}  // namespace oxli::ui
