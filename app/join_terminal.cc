#include "app/join_terminal.h"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "client/chat_client.h"
#include "host/platform.h"
#include "host/stop_signals.h"
#include "protocol/display_text.h"
#include "protocol/limits.h"
#include "ui/client_console.h"
#include "ui/console_writer.h"
#include "ui/join_checks.h"

namespace oxli::app {
namespace {

// Sends each line of standard input and, at its end, stops the wait for a
// signal. The reading thread cannot be woken from a blocking read, so it is
// left to end with the process; Detach makes sure it never touches the
// client or the wait after leaving began.
class StdinLines {
 public:
  StdinLines(client::ChatClient& client, host::StopSignals& stop)
      : target_(std::make_shared<Target>()) {
    target_->client = &client;
    target_->stop = &stop;
    std::thread([target = target_] {
      std::string line;
      while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::lock_guard lock(target->mutex);
        if (target->client == nullptr) return;
        // The same limit as the chat window's box.
        target->client->SendLine(
            protocol::FirstCharacters(line, limits::kMaxHostLineLength));
      }
      std::lock_guard lock(target->mutex);
      if (target->stop != nullptr) target->stop->Stop();
    }).detach();
  }

  ~StdinLines() { Detach(); }

  void Detach() {
    std::lock_guard lock(target_->mutex);
    target_->client = nullptr;
    target_->stop = nullptr;
  }

 private:
  struct Target {
    std::mutex mutex;
    client::ChatClient* client = nullptr;
    host::StopSignals* stop = nullptr;
  };
  std::shared_ptr<Target> target_;
};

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

  host::StopSignals stop_requested;

  if (const std::error_code error =
          client.Join(check.destination, check.nickname)) {
    client.Leave();
    std::cerr << ui::ConnectFailureMessage(check.destination, error)
              << std::endl;
    return false;
  }

  StdinLines input(client, stop_requested);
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
    std::cerr << check.problem->message << std::endl;
    return 2;
  }

  // A console reader that went away fails the next write; the client goes
  // on until its input ends.
  host::platform::IgnoreBrokenPipe();
  ui::ConsoleWriter console_writer(std::cout);
  if (!RunClient(line, check, console_writer)) return 1;
  // As the host's console: a reader that holds the last lines up must not
  // keep the process from ending.
  if (!console_writer.Finish(kConsoleGrace)) std::_Exit(0);
  return 0;
}

}  // namespace oxli::app
