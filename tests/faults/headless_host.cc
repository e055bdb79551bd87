/*
 * Runs the oxli binary as a child process on a free port, and the constructor returns only once
 * the host is up. Each try starts a new child on the port offered, then waits for its first
 * transcript line or, with stdout unread, for a connection to succeed. Later waits and the stop go
 * through that same child.
 */
#include "tests/faults/headless_host.h"

#include <signal.h>

#include <algorithm>
#include <boost/asio.hpp>
#include <stdexcept>
#include <thread>

#include "tests/support/loopback_client.h"

namespace oxli::faults {

HeadlessHost::HeadlessHost(Options options) {
  const auto listen = [&](std::uint16_t port) {
    port_ = port;
    std::vector<std::string> command{OXLI_BINARY,  "--headless",
                                     "--nickname", options.nickname,
                                     "--port",     std::to_string(port_)};
    command.insert(command.end(), options.arguments.begin(),
                   options.arguments.end());
    process_ = std::make_unique<ChildProcess>(command, options.process);
    bool started = false;
    if (!options.process.read_stdout) {
      started = WaitUntilListening();
    } else {
      // On port 5000 the first line must end in ":5000).".
      const std::string started_suffix = ":" + std::to_string(port_) + ").";
      started = process_->WaitUntil(
          [&](const std::vector<std::string>& lines) {
            return !lines.empty() &&
                   lines[0].starts_with("> Server started on local IP (") &&
                   lines[0].ends_with(started_suffix);
          },
          kPatience);
    }
    if (started) return true;
    // Only a port taken meanwhile (exit status 1) is worth another try.
    if (process_->WaitForExit(kPatience) != 1) {
      // A host still running after the wait gives nullopt, which also differs from 1, so it throws
      // here too.
      throw std::runtime_error("the host did not start: " + process_->Stderr());
    }
    return false;
  };
  if (testing::ListenOnUnusedPort(listen) != 0) return;
  throw std::runtime_error("the host did not start: " + process_->Stderr());
}

bool HeadlessHost::WaitUntilListening() {
  const Clock::time_point deadline = Clock::now() + kPatience;
  boost::asio::io_context io;
  // The zero wait only polls; an exit with any status, 0 included, ends the loop before the
  // deadline.
  while (Clock::now() < deadline && !process_->WaitForExit(milliseconds(0))) {
    boost::asio::ip::tcp::socket probe(io);
    boost::system::error_code error;
    probe.connect({boost::asio::ip::address_v4::loopback(), port_}, error);
    // The probe closes on return, so the host sees one connection come and go.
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
  // SIGTERM can be handled, so the host may still end with a status of its own.
  process_->Signal(SIGTERM);
  return process_->WaitForExit(kPatience);
}

}  // namespace oxli::faults
