#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

namespace oxli::testing {
namespace {

// Splits on whitespace alone, so quotes have no effect: "tool --log 'a b'" gives four words. An
// unset variable gives none.
std::vector<std::string> LauncherWords() {
  std::vector<std::string> words;
  if (const char* launcher = std::getenv("OXLI_TEST_HOST_LAUNCHER")) {
    std::istringstream in(launcher);
    for (std::string word; in >> word;) words.push_back(word);
  }
  return words;
}

// Close-on-exec keeps the raw pipe ends out of the launched program. The copies dup2 makes on
// descriptors 0 to 2 do not inherit the flag, so those survive exec. Were the child to keep the
// write end of its own stdin, it would never see end of file there.
void MakePipe(int fds[2]) {
  if (pipe2(fds, O_CLOEXEC) != 0) {
    throw std::system_error(errno, std::generic_category(), "pipe2");
  }
}

// The parent's environment with the changes made, as "NAME=VALUE" texts.
std::vector<std::string> ChildEnvironment(
    const std::map<std::string, std::optional<std::string>>& changes) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    if (!changes.contains(text.substr(0, text.find('=')))) {
      entries.push_back(text);
    }
  }
  for (const auto& [name, value] : changes) {
    if (value) entries.push_back(name + "=" + *value);
  }
  return entries;
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> argv, Options options) {
  // A child that ends early must fail the test, not kill it on a write.
  signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> words = LauncherWords();
  words.insert(words.end(), argv.begin(), argv.end());
  std::vector<char*> c_argv;
  for (std::string& word : words) c_argv.push_back(word.data());
  c_argv.push_back(nullptr);
  std::vector<std::string> environment = ChildEnvironment(options.environment);
  std::vector<char*> c_environment;
  for (std::string& entry : environment) c_environment.push_back(entry.data());
  c_environment.push_back(nullptr);
  const rlimit limit{static_cast<rlim_t>(options.open_file_limit),
                     static_cast<rlim_t>(options.open_file_limit)};

  int in[2], out[2], err[2];
  MakePipe(in);
  MakePipe(out);
  MakePipe(err);
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (pid_ == 0) {
    // Only async-signal-safe calls between fork and exec. The child dies with
    // the test so that a killed test leaves nothing running, and it starts
    // with the signal handling a shell would give it.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent ||
        signal(SIGPIPE, SIG_DFL) == SIG_ERR || dup2(in[0], STDIN_FILENO) < 0 ||
        dup2(out[1], STDOUT_FILENO) < 0 || dup2(err[1], STDERR_FILENO) < 0 ||
        (options.open_file_limit > 0 &&
         setrlimit(RLIMIT_NOFILE, &limit) != 0)) {
      _exit(127);
    }
    execvpe(c_argv[0], c_argv.data(), c_environment.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  stdin_fd_ = in[1];
  if (options.read_stdout) {
    stdout_reader_ = std::thread([this, fd = out[0]] { Collect(fd, true); });
  } else {
    unread_stdout_fd_ = out[0];
    stdout_ended_ = true;
  }
  stderr_reader_ = std::thread([this, fd = err[0]] { Collect(fd, false); });
}

ChildProcess::~ChildProcess() {
  // A zero timeout still polls once, which reaps a child that has already ended.
  if (!WaitForExit(std::chrono::milliseconds(0))) {
    Signal(SIGKILL);
    WaitForExit(std::chrono::seconds(30));
  }
  CloseStdin();
  CloseStdout();
  // Joinable only when stdout is being read. Both threads use members of this object, so they must
  // finish before those are destroyed.
  if (stdout_reader_.joinable()) stdout_reader_.join();
  stderr_reader_.join();
}

void ChildProcess::Collect(int fd, bool by_line) {
  char buffer[4096];
  for (;;) {
    const ssize_t size = read(fd, buffer, sizeof buffer);
    if (size < 0 && errno == EINTR) continue;
    if (size <= 0) break;
    std::lock_guard lock(mutex_);
    if (!by_line) {
      // No wake-up here, since the waits look at stdout lines and at stream ends, not at stderr
      // text.
      stderr_.append(buffer, static_cast<std::size_t>(size));
      continue;
    }
    partial_line_.append(buffer, static_cast<std::size_t>(size));
    std::size_t end;
    // One read may hold several lines or part of one: "ab\ncd" adds the line "ab" and keeps "cd"
    // until its newline arrives. Text left without a newline at the end never becomes a line and
    // shows up only in RemainingStdout.
    while ((end = partial_line_.find('\n')) != std::string::npos) {
      lines_.push_back(partial_line_.substr(0, end));
      partial_line_.erase(0, end + 1);
    }
    changed_.notify_all();
  }
  close(fd);
  std::lock_guard lock(mutex_);
  (by_line ? stdout_ended_ : stderr_ended_) = true;
  changed_.notify_all();
}

// The predicate runs with the mutex held, so it must judge by the lines it is given and not call
// Lines, ReadLine or another locking method of this object.
bool ChildProcess::WaitUntil(
    const std::function<bool(const std::vector<std::string>&)>& done,
    Clock::duration timeout) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout,
                    [&] { return stdout_ended_ || done(lines_); });
  // Asked once more because the wait also ends when stdout does, and the last lines may have met
  // the condition.
  return done(lines_);
}

std::vector<std::string> ChildProcess::Lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::optional<std::string> ChildProcess::ReadLine(Clock::duration timeout) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [&] {
    return stdout_ended_ || next_line_ < lines_.size();
  });
  // Lines collected before stdout ended are still handed out one by one; nullopt comes once they
  // are used up.
  if (next_line_ == lines_.size()) return std::nullopt;
  return lines_[next_line_++];
}

std::string ChildProcess::RemainingStdout() const {
  std::lock_guard lock(mutex_);
  std::string rest;
  for (std::size_t i = next_line_; i < lines_.size(); ++i) {
    rest += lines_[i] + '\n';
  }
  return rest + partial_line_;
}

std::string ChildProcess::Stderr() const {
  std::lock_guard lock(mutex_);
  return stderr_;
}

// Loops because a pipe may take only part of the bytes. With SIGPIPE ignored, a child that has
// gone makes write fail, and the remaining bytes are dropped without an error to the caller.
void ChildProcess::WriteStdin(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(stdin_fd_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void ChildProcess::CloseStdin() {
  if (stdin_fd_ >= 0) close(stdin_fd_);
  stdin_fd_ = -1;
}

void ChildProcess::CloseStdout() {
  if (unread_stdout_fd_ >= 0) close(unread_stdout_fd_);
  unread_stdout_fd_ = -1;
}

void ChildProcess::Signal(int signal_number) {
  // Once reaped, the id may belong to someone else.
  if (!exit_status_) kill(pid_, signal_number);
}

// Reaps the child by polling every 10 ms, then waits for the readers under the same deadline. The
// status is remembered, so after a nullopt caused by late output a further call skips waitpid and
// waits only for the streams. A descendant that inherited a collected pipe's write end delays the
// result too.
std::optional<int> ChildProcess::WaitForExit(Clock::duration timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  while (!exit_status_) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // A child killed by SIGKILL, number 9, gives 137, as in a shell.
      exit_status_ =
          WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::unique_lock lock(mutex_);
  if (!changed_.wait_until(lock, deadline,
                           [&] { return stdout_ended_ && stderr_ended_; })) {
    return std::nullopt;
  }
  return exit_status_;
}

// Meant for a process not yet reaped, since its /proc entry goes away with WaitForExit.
double ChildProcess::CpuSeconds() const {
  std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)),
                   std::istreambuf_iterator<char>());
  // Fields after the command name, which is in parentheses and may hold
  // spaces; utime and stime are fields 14 and 15 of the whole line.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  // Skips the eleven fields 3 to 13, which leaves the stream at field 14.
  for (int i = 3; i <= 13; ++i) fields >> field;
  double user_ticks = 0, system_ticks = 0;
  fields >> user_ticks >> system_ticks;
  return (user_ticks + system_ticks) /
         static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Gives 0 when the directory cannot be opened, as after the process was reaped.
int ChildProcess::OpenDescriptors() const {
  int count = 0;
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator(
           "/proc/" + std::to_string(pid_) + "/fd", error);
       !error && it != std::filesystem::directory_iterator();
       it.increment(error)) {
    ++count;
  }
  return count;
}

}  // namespace oxli::testing
