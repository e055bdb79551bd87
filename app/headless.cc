#include "app/headless.h"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <ranges>
#include <string>
#include <thread>

#include "app/stdin_commands.h"
#include "host/chat_host.h"
#include "host/platform.h"
#include "host/stop_signals.h"
#include "protocol/display_text.h"
#include "protocol/limits.h"
#include "ui/console_view.h"
#include "ui/console_writer.h"
#include "ui/start_checks.h"
#include "ui/styled_line.h"

namespace oxli::app {
namespace {

constexpr std::chrono::milliseconds kConsoleGrace(250);

// Acts on one line the host typed: a command, or a chat line of its own.
void ActOnStdinLine(const std::string& typed, host::ChatHost& host,
                    host::RoomView& console) {
  const StdinLine line = ReadStdinLine(typed);
  switch (line.kind) {
    case StdinLine::Kind::kChat:
      // The same limit as the chat window's box: a line past it could
      // overflow every client's output at once.
      host.SendHostLine(
          protocol::FirstCharacters(line.text, limits::kMaxHostLineLength));
      return;
    case StdinLine::Kind::kKick:
    case StdinLine::Kind::kBan:
    case StdinLine::Kind::kUnban:
      if (line.text.empty()) {
        console.Deliver(host::RoomEvent::Notice(
            std::string(typed) +
            " needs a name or an address; /help lists the "
            "commands."));
      } else if (line.kind == StdinLine::Kind::kKick) {
        host.Kick(line.text);
      } else if (line.kind == StdinLine::Kind::kBan) {
        host.Ban(line.text);
      } else {
        host.Unban(line.text);
      }
      return;
    case StdinLine::Kind::kBans:
      host.ListBans();
      return;
    case StdinLine::Kind::kWho:
      host.Who();
      return;
    case StdinLine::Kind::kHelp:
      for (const auto part : std::views::split(StdinHelpText(), '\n')) {
        console.Deliver(host::RoomEvent::Notice(
            std::string_view(part.begin(), part.end())));
      }
      return;
    case StdinLine::Kind::kUnknown:
      console.Deliver(host::RoomEvent::Notice("Unknown command " + line.text +
                                              "; /help lists the commands."));
      return;
  }
}

// Acts on each line of standard input as the host's own. The reading thread
// cannot be woken from a blocking read, so it is left to end with the process;
// Detach makes sure it never touches the host after shutdown.
class StdinLines {
 public:
  StdinLines(host::ChatHost& host, host::RoomView& console)
      : target_(std::make_shared<Target>()) {
    target_->host = &host;
    target_->console = &console;
    std::thread([target = target_] {
      std::string line;
      while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::lock_guard lock(target->mutex);
        if (target->host == nullptr) return;
        ActOnStdinLine(line, *target->host, *target->console);
      }
    }).detach();
  }

  ~StdinLines() { Detach(); }

  void Detach() {
    std::lock_guard lock(target_->mutex);
    target_->host = nullptr;
  }

 private:
  struct Target {
    std::mutex mutex;
    host::ChatHost* host = nullptr;
    host::RoomView* console = nullptr;
  };
  std::shared_ptr<Target> target_;
};

// Runs the room until SIGINT or SIGTERM; false when listening failed.
bool RunRoom(const CommandLine& line, const ui::StartCheck& check,
             ui::ConsoleWriter& console_writer) {
  ui::ConsoleView console([&console_writer](std::string text) {
    console_writer.WriteLine(std::move(text));
  });
  console.SetMyNickname(check.nickname);
  if (line.timestamps) console.SetTimestamps(&std::chrono::system_clock::now);
  host::StopSignals stop_requested;
  host::ChatHost host(console, line.limits);
  host.SetListenAddress(line.bind_address);

  if (const std::error_code error =
          host.StartListening(check.port, check.nickname)) {
    host.Shutdown();
    std::cerr << ui::ListenFailureMessage(check.port_text, error) << std::endl;
    return false;
  }
  console.Open({{ui::StartLineText(host.LocalIP(), check.port_text),
                 ui::colours::kGreen, false}});

  StdinLines input(host, console);
  stop_requested.Wait();
  input.Detach();
  host.Shutdown();
  return true;
}

}  // namespace

int RunHeadless(const CommandLine& line) {
  const ui::StartCheck check =
      ui::CheckStart(line.nickname.value_or(std::string()), line.port_text);
  if (check.problem) {
    std::cerr << check.problem->message << std::endl;
    return 2;
  }

  // A console reader that went away fails the next write; the room goes on.
  host::platform::IgnoreBrokenPipe();
  // Reading stdin would flush stdout first, and wait there with the console.
  std::cin.tie(nullptr);
  ui::ConsoleWriter console_writer(std::cout);
  if (!RunRoom(line, check, console_writer)) return 1;
  // Once the room is closed, the console has a moment for its last lines.
  // A normal exit would flush stdout and wait for a reader that may never
  // come, so a console still held up ends the process here.
  if (!console_writer.Finish(kConsoleGrace)) std::_Exit(0);
  return 0;
}

}  // namespace oxli::app
