#include "app/join_terminal.h"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>

#include "app/print_error.h"
#include "app/stdin_reader.h"
#include "base/platform.h"
#include "base/stop_signals.h"
#include "client/chat_client.h"
#include "client/failure_text.h"
#include "protocol/display_text.h"
#include "protocol/limits.h"
#include "protocol/wire_format.h"
#include "ui/client_console.h"
#include "ui/client_lines.h"
#include "ui/console_writer.h"
#include "ui/join_checks.h"

namespace oxli::app {
namespace {

constexpr std::chrono::milliseconds kConsoleGrace(250);

constexpr std::string_view kWhoCommand = "/who";

// The console, and the end of the run when the host sends the client away:
// the terminal has no one to ask whether to join again.
class TerminalView final : public client::ClientView {
 public:
  TerminalView(ui::ClientConsole& console, base::StopSignals& stop)
      : console_(console), stop_(stop) {}

  // Network thread.
  void Deliver(client::ClientEvent event) override {
    if (event.kind == client::ClientEvent::Kind::kSentAway) {
      std::lock_guard lock(mutex_);
      sent_away_ = event;
      stop_.Stop();
    }
    console_.Deliver(std::move(event));
  }

  std::optional<client::ClientEvent> sent_away() const {
    std::lock_guard lock(mutex_);
    return sent_away_;
  }

 private:
  ui::ClientConsole& console_;
  base::StopSignals& stop_;
  mutable std::mutex mutex_;
  std::optional<client::ClientEvent> sent_away_;
};

// The status of a run the host ended for a reason.
int SentAwayStatus(const client::ClientEvent& event) {
  using protocol::ByeCode;
  const bool removed =
      event.code == ByeCode::kKicked || event.code == ByeCode::kBanned;
  return removed ? 4 : 3;
}

// In the room until standard input ends, a signal comes or the host sends
// the client away; returns the exit status.
int RunClient(const CommandLine& line, const ui::JoinCheck& check,
              ui::ConsoleWriter& console_writer) {
  ui::ClientConsole console(
      check.nickname,
      [&console_writer](std::string text) {
        console_writer.WriteLine(std::move(text));
      },
      line.timestamps
          ? ui::ClientConsole::Clock(&std::chrono::system_clock::now)
          : ui::ClientConsole::Clock());
  base::StopSignals stop_requested;
  TerminalView view(console, stop_requested);
  client::ChatClient client(view);

  if (const std::error_code error =
          client.Join(check.destination, check.nickname)) {
    client.Leave();
    PrintError(client::ConnectFailureText(check.destination, error));
    return 1;
  }

  // Each line is sent, or kept while away; the end of input leaves, as a
  // signal would.
  StdinReader input(
      [&client, &console](const std::string& typed) {
        if (protocol::TrimSpaces(typed) == kWhoCommand)
          return console.WritePresentNames();
        // The same limit as the chat window's box.
        client.SendOrKeepLine(
            protocol::FirstCharacters(typed, limits::kMaxHostLineLength));
      },
      [&stop_requested] { stop_requested.Stop(); });
  stop_requested.Wait();
  input.Detach();
  client.Leave();
  if (const std::optional<client::ClientEvent> away = view.sent_away()) {
    PrintError(ui::SentAwayText(*away));
    return SentAwayStatus(*away);
  }
  return 0;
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
  const int status = RunClient(line, check, console_writer);
  // As the host's console: a reader that holds the last lines up must not
  // keep the process from ending.
  if (!console_writer.Finish(kConsoleGrace)) std::_Exit(status);
  return status;
}

}  // namespace oxli::app
