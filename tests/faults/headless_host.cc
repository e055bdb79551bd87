#include "tests/faults/headless_host.h"

#include <signal.h>

#include <algorithm>
#include <boost/asio.hpp>
#include <stdexcept>
#include <thread>

namespace oxli::faults {

std::uint16_t PickFreePort() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::tcp::v4(), 0});
  return probe.local_endpoint().port();
}

HeadlessHost::HeadlessHost(Options options) {
  // Another program may take the port between asking and listening; a few
  // tries make that harmless.
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = PickFreePort();
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{OXLI_BINARY, "--headless", "--nickname",
                                 options.nickname, "--port",
                                 std::to_string(port_)},
        options.process);
    if (!options.process.read_stdout) {
      if (WaitUntilListening()) return;
      if (process_->WaitForExit(kPatience) != 1) break;
      continue;
    }
    const std::string started_suffix = ":" + std::to_string(port_) + ").";
    if (process_->WaitUntil(
            [&](const std::vector<std::string>& lines) {
              return !lines.empty() &&
                     lines[0].starts_with("> Server started on local IP (") &&
                     lines[0].ends_with(started_suffix);
            },
            kPatience)) {
      return;
    }
    if (process_->WaitForExit(kPatience) != 1) break;
  }
  throw std::runtime_error("the host did not start: " + process_->Stderr());
}

bool HeadlessHost::WaitUntilListening() {
  const Clock::time_point deadline = Clock::now() + kPatience;
  boost::asio::io_context io;
  while (Clock::now() < deadline && !process_->WaitForExit(milliseconds(0))) {
    boost::asio::ip::tcp::socket probe(io);
    boost::system::error_code error;
    probe.connect({boost::asio::ip::address_v4::loopback(), port_}, error);
    if (!error) return true;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return false;
}

bool HeadlessHost::WaitForLine(std::string_view line, Clock::duration timeout) {
  return process_->WaitUntil(
      [line](const std::vector<std::string>& lines) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
      },
      timeout);
}

std::optional<int> HeadlessHost::Stop() {
  process_->Signal(SIGTERM);
  return process_->WaitForExit(kPatience);
}

}  // namespace oxli::faults
