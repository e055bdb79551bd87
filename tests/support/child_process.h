#ifndef OXLI_TESTS_SUPPORT_CHILD_PROCESS_H_
#define OXLI_TESTS_SUPPORT_CHILD_PROCESS_H_

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace oxli::testing {

// A program run the way a user runs it: its own process, stdin on a pipe,
// stdout collected line by line, stderr collected whole. Every wait has a
// deadline, and a child still running when the object goes is killed, as it
// is when the test that started it dies.
class ChildProcess {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kPatience = std::chrono::seconds(10);

  struct Options {
    // Soft and hard open-file limit of the child; 0 keeps the parent's.
    long open_file_limit = 0;
    // False leaves stdout a pipe that nobody reads, as a paused terminal
    // does, until CloseStdout.
    bool read_stdout = true;
    // Changes to the parent's environment: a variable set to a value, or
    // (nullopt) removed.
    std::map<std::string, std::optional<std::string>> environment = {};
  };

  // Runs argv[0] with the arguments that follow it. When the environment
  // variable OXLI_TEST_HOST_LAUNCHER is set, its words come first (for
  // example a memory checker).
  ChildProcess(std::vector<std::string> argv, Options options);
  explicit ChildProcess(std::vector<std::string> argv)
      : ChildProcess(std::move(argv), Options()) {}
  ~ChildProcess();

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Waits until done holds for the stdout lines so far; false when it still
  // does not at the timeout or when stdout has ended.
  bool WaitUntil(
      const std::function<bool(const std::vector<std::string>&)>& done,
      Clock::duration timeout);
  // Every stdout line so far, without its line end.
  std::vector<std::string> Lines() const;
  // The next stdout line no ReadLine took yet; nullopt when none is complete
  // by the timeout or stdout ends first.
  std::optional<std::string> ReadLine(Clock::duration timeout = kPatience);
  // What stdout held beyond the lines ReadLine took.
  std::string RemainingStdout() const;
  std::string Stderr() const;

  void WriteStdin(std::string_view bytes);
  void CloseStdin();
  // With stdout unread: closes the reading end of its pipe, as a reader
  // that went away does.
  void CloseStdout();
  void Signal(int signal_number);

  // The exit status, or 128 + the signal that ended it, once the process has
  // ended and all its output is collected; nullopt when that has not
  // happened by the timeout.
  std::optional<int> WaitForExit(Clock::duration timeout = kPatience);

  // User plus system CPU time the process has used so far.
  double CpuSeconds() const;
  // How many descriptors the process holds open.
  int OpenDescriptors() const;

 private:
  void Collect(int fd, bool by_line);

  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int unread_stdout_fd_ = -1;
  std::optional<int> exit_status_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::size_t next_line_ = 0;
  std::string partial_line_;
  bool stdout_ended_ = false;
  std::string stderr_;
  bool stderr_ended_ = false;
  std::thread stdout_reader_;
  std::thread stderr_reader_;
};

}  // namespace oxli::testing

#endif  // OXLI_TESTS_SUPPORT_CHILD_PROCESS_H_
