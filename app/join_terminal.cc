#include "app/join_terminal.h"

#include <boost/asio.hpp>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "client/chat_client.h"
#include "host/platform.h"
#include "protocol/display_text.h"
#include "protocol/limits.h"
#include "ui/client_console.h"
#include "ui/console_writer.h"
#include "ui/join_checks.h"

namespace oxli::app {
namespace {

// Sends each line of standard input and, at its end, asks the waiting loop to
// leave. The reading thread cannot be woken from a blocking read, so it is
// left to end with the process; Detach makes sure it never touches the
// client after leaving began.
class StdinLines {
 public:
  StdinLines(client::ChatClient& client, boost::asio::io_context& waiting,
             std::function<void()> on_end)
      : target_(std::make_shared<Target>()) {
    target_->client = &client;
    target_->waiting = &waiting;
    target_->on_end = std::move(on_end);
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
      if (target->client == nullptr) return;
      boost::asio::post(*target->waiting, target->on_end);
    }).detach();
  }

  ~StdinLines() { Detach(); }

  void Detach() {
    std::lock_guard lock(target_->mutex);
    target_->client = nullptr;
  }

 private:
  struct Target {
    std::mutex mutex;
    client::ChatClient* client = nullptr;
    boost::asio::io_context* waiting = nullptr;
    std::function<void()> on_end;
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

  boost::asio::io_context waiting;
  boost::asio::signal_set signals(waiting, SIGINT, SIGTERM);
  signals.async_wait([](const boost::system::error_code&, int) {});

  if (const std::error_code error =
          client.Join(check.destination, check.nickname)) {
    client.Leave();
    std::cerr << ui::ConnectFailureMessage(check.destination, error)
              << std::endl;
    return false;
  }

  StdinLines input(client, waiting, [&signals] { signals.cancel(); });
  waiting.run();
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
