#ifndef OXLI_TESTS_FAULTS_HEADLESS_HOST_H_
#define OXLI_TESTS_FAULTS_HEADLESS_HOST_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/child_process.h"

namespace oxli::faults {

using Clock = std::chrono::steady_clock;
using oxli::testing::ChildProcess;
using std::chrono::milliseconds;
using std::chrono::seconds;

// How long a test waits for something the host should do soon. Generous,
// since a host under a memory checker runs many times slower.
inline constexpr Clock::duration kPatience = seconds(30);

// Every limit off: the faults these tests throw come from one address and
// at full speed, which the limits would otherwise pace or refuse.
inline const std::vector<std::string> kNoLimits = {
    "--join-timeout", "0", "--max-per-address", "0", "--flood-lines", "0",
    "--flood-bytes", "0", "--room-bytes", "0", "--max-http", "0",
    "--max-http-per-address", "0", "--max-connects-per-minute", "0"};

// `oxli --headless` listening on a free port, started line shown (or, with
// stdout unread, a connection taken).
class HeadlessHost {
 public:
  struct Options {
    std::string nickname = "host";
    // After the mode, nickname and port.
    std::vector<std::string> arguments = kNoLimits;
    ChildProcess::Options process = {};
  };

  explicit HeadlessHost(Options options);
  HeadlessHost() : HeadlessHost(Options()) {}

  std::uint16_t port() const { return port_; }
  ChildProcess& process() { return *process_; }

  // Waits for a transcript line equal to line.
  bool WaitForLine(std::string_view line, Clock::duration timeout = kPatience);
  // Waits until done holds for the transcript so far.
  bool WaitUntil(
      const std::function<bool(const std::vector<std::string>&)>& done,
      Clock::duration timeout = kPatience) {
    return process_->WaitUntil(done, timeout);
  }

  // SIGTERM, then the exit status (nullopt if it did not end in time).
  std::optional<int> Stop();

 private:
  bool WaitUntilListening();

  std::uint16_t port_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace oxli::faults

#endif  // OXLI_TESTS_FAULTS_HEADLESS_HOST_H_
