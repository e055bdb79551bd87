#include "app/join_terminal.h"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>

#include "app/print_error.h"
#include "app/stdin_reader.h"
#include "base/platform.h"
#include "base/stop_signals.h"
#include "client/chat_client.h"
#include "client/failure_text.h"
#include "protocol/display_text.h"
#include "protocol/limits.h"
#include "ui/client_console.h"
#include "ui/console_writer.h"
#include "ui/join_checks.h"

namespace oxli::app {
namespace {

constexpr std::chrono::milliseconds kConsoleGrace(250);

// In the room until standard input ends or a signal comes; false when the
// first connection failed.
bool RunClient(const CommandLine& line, const ui::JoinCheck& check,
               ui::ConsoleWriter& console_writer) {
  ui::ClientConsole console(
      check.nickname,
      [&console_writer](std::string text) {
        console_writer.WriteLine(std::move(text));
      },
      line.timestamps
          ? ui::ClientConsole::Clock(&std::chrono::system_clock::now)
          : ui::ClientConsole::Clock());
  client::ChatClient client(console);

  base::StopSignals stop_requested;

  if (const std::error_code error =
          client.Join(check.destination, check.nickname)) {
    client.Leave();
    PrintError(client::ConnectFailureText(check.destination, error));
    return false;
  }

  // Each line is sent; the end of input leaves, as a signal would.
  StdinReader input(
      [&client](const std::string& typed) {
        // The same limit as the chat window's box.
        client.SendLine(
            protocol::FirstCharacters(typed, limits::kMaxHostLineLength));
      },
      [&stop_requested] { stop_requested.Stop(); });
  stop_requested.Wait();
  input.Detach();
  client.Leave();
  return true;
}

}  // namespace

int RunJoinTerminal(const CommandLine& line) {
  const ui::JoinCheck check = ui::CheckJoin(
      line.server, line.port_text, line.nickname.value_or(std::string()));
  if (check.problem) {
    PrintError(check.problem->message);
    return 2;
  }

  // A console reader that went away fails the next write; the client goes
  // on until its input ends.
  base::platform::IgnoreBrokenPipe();
  ui::ConsoleWriter console_writer(std::cout);
  if (!RunClient(line, check, console_writer)) return 1;
  // As the host's console: a reader that holds the last lines up must not
  // keep the process from ending.
  if (!console_writer.Finish(kConsoleGrace)) std::_Exit(0);
  return 0;
}

}  // namespace oxli::app
