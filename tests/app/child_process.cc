/*
 * Runs a program with its standard streams on three pipes, for tests to write to, read from and
 * wait on. ReadLine and Wait both go through Pump, which drains stdout and stderr together, so the
 * child cannot stall on one full pipe while the test waits for the other. Wait records the exit in
 * status_, which also tells the destructor whether a child is left to kill and reap.
 */
#include "tests/app/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace oxli::testing {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void ThrowSystemError(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

std::array<int, 2> MakePipe() {
  std::array<int, 2> ends{};
  // With O_CLOEXEC the original ends close at exec, while the copies made by dup2 stay open.
  // Otherwise the child would hold the write end of its own stdin and never see it end.
  if (pipe2(ends.data(), O_CLOEXEC) != 0) ThrowSystemError("pipe2");
  return ends;
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  // Marks the stream as ended: Pump tests for negative descriptors, and poll skips them.
  fd = -1;
}

int PollTimeout(Clock::time_point deadline) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  // Rounding up keeps a remainder of 0.4 ms from becoming a busy loop of zero timeouts. The floor
  // of 0 matters because poll takes a negative timeout as no limit.
  return static_cast<int>(std::max<long>(0, left.count()));
}

}  // namespace

ChildProcess::ChildProcess(const std::string& path,
                           const std::vector<std::string>& arguments) {
  // A child that ends early must fail the test, not kill it on a write.
  std::signal(SIGPIPE, SIG_IGN);
  std::array<int, 2> in = MakePipe();
  std::array<int, 2> out = MakePipe();
  std::array<int, 2> err = MakePipe();

  // Built before fork because allocating is not async-signal-safe. The pointers borrow from path
  // and arguments.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  // Taken before fork so the child can notice a parent that died before prctl took effect; no
  // death signal would come then.
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) ThrowSystemError("fork");
  if (pid_ == 0) {
    // Only async-signal-safe calls until exec. A test that is killed must not
    // leave a host running, so the child dies with it; and it starts with the
    // signal handling a shell would give it.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent ||
        signal(SIGPIPE, SIG_DFL) == SIG_ERR || dup2(in[0], STDIN_FILENO) < 0 ||
        dup2(out[1], STDOUT_FILENO) < 0 || dup2(err[1], STDERR_FILENO) < 0) {
      _exit(127);
    }
    execve(path.c_str(), argv.data(), environ);
    // Reached only when execve fails. _exit skips the flushing of stdio buffers copied from the
    // test.
    _exit(127);
  }
  // While the parent held these write ends of stdout and stderr, its reads would never reach the
  // end of either stream.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  stdin_ = in[1];
  stdout_ = out[0];
  stderr_ = err[0];
}

ChildProcess::~ChildProcess() {
  // A set status_ means the child was reaped, and its pid may by now belong to another process.
  if (!status_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  CloseFd(stdin_);
  CloseFd(stdout_);
  CloseFd(stderr_);
}

void ChildProcess::WriteStdin(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(stdin_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      ThrowSystemError("write to child");
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void ChildProcess::CloseStdin() { CloseFd(stdin_); }

std::optional<std::string> ChildProcess::ReadLine(Duration patience) {
  const Clock::time_point deadline = Clock::now() + patience;
  for (;;) {
    // Looks in the buffer before the clock, so a line already received is returned even with no
    // patience left. An unfinished line stays in out_ for the next call.
    const std::size_t end = out_.find('\n');
    if (end != std::string::npos) {
      std::string line = out_.substr(0, end);
      out_.erase(0, end + 1);
      return line;
    }
    if (Clock::now() >= deadline || !Pump(deadline)) return std::nullopt;
  }
}

void ChildProcess::Signal(int signal_number) { kill(pid_, signal_number); }

std::optional<int> ChildProcess::Wait(Duration patience) {
  const Clock::time_point deadline = Clock::now() + patience;
  // Output is drained before waitpid, since a child blocked on a full pipe could not exit.
  while (Pump(deadline)) {
    if (Clock::now() >= deadline) return std::nullopt;
  }
  // Both streams ended; the child has ended or is about to.
  while (!status_) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // A child ended by SIGTERM, signal 15, gives 143. Later calls find status_ set and return it
      // again.
      status_ =
          WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    } else if (Clock::now() >= deadline) {
      return std::nullopt;
    } else {
      // With no descriptors, poll just sleeps for 10 ms.
      poll(nullptr, 0, 10);
    }
  }
  return status_;
}

bool ChildProcess::Pump(Clock::time_point deadline) {
  std::array<pollfd, 2> fds = {pollfd{stdout_, POLLIN, 0},
                               pollfd{stderr_, POLLIN, 0}};
  if (stdout_ < 0 && stderr_ < 0) return false;
  const int ready = poll(fds.data(), fds.size(), PollTimeout(deadline));
  // After an interruption or a timeout all revents are still 0, so nothing is read and the caller
  // checks its deadline again.
  if (ready < 0 && errno != EINTR) ThrowSystemError("poll");
  std::array<char, 4096> chunk{};
  const std::array<std::pair<int*, std::string*>, 2> streams = {
      std::pair{&stdout_, &out_}, std::pair{&stderr_, &err_}};
  for (std::size_t i = 0; i < fds.size(); ++i) {
    // Any event leads to a read, not only POLLIN: a hang-up without data must reach the read that
    // returns 0 and closes the stream.
    if (fds[i].fd < 0 || fds[i].revents == 0) continue;
    const ssize_t size = read(fds[i].fd, chunk.data(), chunk.size());
    if (size > 0) {
      streams[i].second->append(chunk.data(), static_cast<std::size_t>(size));
    } else if (size == 0 || errno != EINTR) {
      CloseFd(*streams[i].first);
    }
  }
  return true;
}

}  // namespace oxli::testing
