#include "app/headless.h"

#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "host/chat_host.h"
#include "host/stop_signals.h"
#include "protocol/display_text.h"
#include "protocol/limits.h"
#include "ui/console_view.h"
#include "ui/start_checks.h"
#include "ui/styled_line.h"

namespace oxli::app {
namespace {

// Sends each line of standard input as the host's own. The reading thread
// cannot be woken from a blocking read, so it is left to end with the process;
// Detach makes sure it never touches the host after shutdown.
class StdinLines {
 public:
  explicit StdinLines(host::ChatHost& host)
      : target_(std::make_shared<Target>()) {
    target_->host = &host;
    std::thread([target = target_] {
      std::string line;
      while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::lock_guard lock(target->mutex);
        if (target->host == nullptr) return;
        // The same limit as the chat window's box: a line past it could
        // overflow every client's output at once.
        target->host->SendHostLine(
            protocol::FirstCharacters(line, limits::kMaxHostLineLength));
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
  };
  std::shared_ptr<Target> target_;
};

}  // namespace

int RunHeadless(const CommandLine& line) {
  const ui::StartCheck check =
      ui::CheckStart(line.nickname.value_or(std::string()), line.port_text);
  if (check.problem) {
    std::cerr << check.problem->message << std::endl;
    return 2;
  }

  ui::ConsoleView console(std::cout);
  console.SetMyNickname(check.nickname);
  host::StopSignals stop_requested;
  host::ChatHost host(console);

  if (const std::error_code error =
          host.StartListening(check.port, check.nickname)) {
    host.Shutdown();
    std::cerr << ui::ListenFailureMessage(check.port_text, error) << std::endl;
    return 1;
  }
  console.Open({{ui::StartLineText(host.LocalIP(), check.port_text),
                 ui::colours::kGreen, false}});

  StdinLines input(host);
  stop_requested.Wait();
  input.Detach();
  host.Shutdown();
  return 0;
}

}  // namespace oxli::app
