#ifndef OXLI_TESTS_APP_CHILD_PROCESS_H_
#define OXLI_TESTS_APP_CHILD_PROCESS_H_

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oxli::testing {

// A program started as a user would start it, its standard streams on pipes.
// Every wait has a deadline, and a child still running at the end is killed.
class ChildProcess {
 public:
  using Duration = std::chrono::milliseconds;
  static constexpr Duration kPatience{10000};

  ChildProcess(const std::string& path,
               const std::vector<std::string>& arguments);
  ~ChildProcess();

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  void WriteStdin(std::string_view bytes);
  void CloseStdin();

  // The next line of standard output without its line end; nullopt when none
  // is complete by the deadline or the output ends first.
  std::optional<std::string> ReadLine(Duration patience = kPatience);

  void Signal(int signal_number);

  // The exit status once the child has ended and closed its output (128 + n
  // when signal n killed it); nullopt when it still runs at the deadline.
  std::optional<int> Wait(Duration patience = kPatience);

  // What the child wrote and no ReadLine took yet.
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

 private:
  // Moves whatever the child wrote into out_ and err_, waiting until the
  // deadline for at least something; false when both streams have ended.
  bool Pump(std::chrono::steady_clock::time_point deadline);

  pid_t pid_ = -1;
  std::optional<int> status_;
  int stdin_ = -1;
  int stdout_ = -1;
  int stderr_ = -1;
  std::string out_;
  std::string err_;
};

}  // namespace oxli::testing

#endif  // OXLI_TESTS_APP_CHILD_PROCESS_H_
