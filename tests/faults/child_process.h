#ifndef OXLI_TESTS_FAULTS_CHILD_PROCESS_H_
#define OXLI_TESTS_FAULTS_CHILD_PROCESS_H_

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace oxli::faults {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// A program run the way a user runs it: its own process, stdin on a pipe,
// stdout collected line by line, stderr collected whole. Killed if still
// running when the object goes.
class ChildProcess {
 public:
  struct Options {
    // Soft and hard open-file limit of the child; 0 keeps the parent's.
    long open_file_limit = 0;
  };

  // Runs argv[0] with the arguments that follow it. When the environment
  // variable OXLI_TEST_HOST_LAUNCHER is set, its words come first (for
  // example a memory checker).
  ChildProcess(std::vector<std::string> argv, Options options);
  ~ChildProcess();

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Waits until done holds for the stdout lines so far; false when it still
  // does not at the timeout or when stdout has ended.
  bool WaitUntil(
      const std::function<bool(const std::vector<std::string>&)>& done,
      Clock::duration timeout);
  std::vector<std::string> Lines() const;
  std::string Stderr() const;

  void WriteStdin(std::string_view bytes);
  void Signal(int signal_number);

  // The exit status, or 128 + the signal that ended it; nullopt when it is
  // still running after timeout.
  std::optional<int> WaitForExit(Clock::duration timeout);

  // User plus system CPU time the process has used so far.
  double CpuSeconds() const;
  // How many descriptors the process holds open.
  int OpenDescriptors() const;

 private:
  void Collect(int fd, bool by_line);

  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  std::optional<int> exit_status_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::string partial_line_;
  bool stdout_ended_ = false;
  std::string stderr_;
  std::thread stdout_reader_;
  std::thread stderr_reader_;
};

}  // namespace oxli::faults

#endif  // OXLI_TESTS_FAULTS_CHILD_PROCESS_H_
