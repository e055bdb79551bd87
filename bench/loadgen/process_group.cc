#include "bench/loadgen/process_group.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace oxli::loadgen {
namespace {

// A pipe may take only part of the data, so this goes on until all is written and retries when a
// signal interrupts.
bool WriteAll(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool ReadAll(int fd, void* data, std::size_t size) {
  auto* bytes = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t got = ::read(fd, bytes, size);
    if (got < 0 && errno == EINTR) continue;
    // 0 is the end of the pipe: the other side is gone, even if part of the data came.
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

struct ResultHeader {
  std::int64_t finish_ns;
  std::uint64_t deliveries;
  std::int64_t browser_finish_ns;
  std::uint64_t browser_deliveries;
  std::int64_t raw_finish_ns;
  std::int64_t tls_finish_ns;
  std::uint64_t tls_deliveries;
  std::uint64_t error_size;
  std::uint64_t latencies;
};

bool WriteResult(int fd, const PhaseResult& result) {
  const ResultHeader header{
      result.finish_ns,          result.deliveries,
      result.browser_finish_ns,  result.browser_deliveries,
      result.raw_finish_ns,      result.tls_finish_ns,
      result.tls_deliveries,     result.error.size(),
      result.latencies_ns.size()};
  return WriteAll(fd, &header, sizeof header) &&
         WriteAll(fd, result.error.data(), result.error.size()) &&
         WriteAll(fd, result.latencies_ns.data(),
                  result.latencies_ns.size() * sizeof(std::int64_t));
}

bool ReadResult(int fd, PhaseResult& result) {
  ResultHeader header{};
  if (!ReadAll(fd, &header, sizeof header)) return false;
  result.finish_ns = header.finish_ns;
  result.deliveries = header.deliveries;
  result.browser_finish_ns = header.browser_finish_ns;
  result.browser_deliveries = header.browser_deliveries;
  result.raw_finish_ns = header.raw_finish_ns;
  result.tls_finish_ns = header.tls_finish_ns;
  result.tls_deliveries = header.tls_deliveries;
  result.error.resize(header.error_size);
  result.latencies_ns.resize(header.latencies);
  return ReadAll(fd, result.error.data(), result.error.size()) &&
         ReadAll(fd, result.latencies_ns.data(),
                 result.latencies_ns.size() * sizeof(std::int64_t));
}

// Process p's share of the clients 0 .. clients - 1.
std::vector<int> Share(int clients, int processes, int p) {
  std::vector<int> share;
  // Neighbouring shares meet without gap or overlap: 10 clients over 3 processes give 0-2, 3-5 and
  // 6-9. The product is 64-bit, as clients * p could overflow an int.
  const int first = static_cast<int>(std::int64_t{clients} * p / processes);
  const int last =
      static_cast<int>(std::int64_t{clients} * (p + 1) / processes);
  for (int index = first; index < last; ++index) share.push_back(index);
  return share;
}

}  // namespace

ProcessGroup::ProcessGroup(const Options& options) {
  for (int p = 1; p < options.processes; ++p) {
    int requests[2];
    int results[2];
    if (::pipe(requests) != 0 || ::pipe(results) != 0) break;
    const pid_t pid = ::fork();
    if (pid == 0) {
      // The child inherits the parent's ends for the children before it. Left open, they would
      // keep those siblings from seeing the end of their request pipe when the parent dies.
      for (const Child& child : children_) {
        ::close(child.requests);
        ::close(child.results);
      }
      ::close(requests[1]);
      ::close(results[0]);
      ServeAsChild(options, Share(options.clients, options.processes, p),
                   requests[0], results[1]);
    }
    ::close(requests[0]);
    ::close(results[1]);
    children_.push_back({pid, requests[1], results[0]});
  }
  // Built after the last fork, since a fork carries over only the calling thread.
  swarm_ = std::make_unique<Swarm>(
      options, Share(options.clients, options.processes, 0));
}

ProcessGroup::~ProcessGroup() {
  for (const Child& child : children_) {
    // A default request is kQuit.
    const PhaseRequest quit;
    WriteAll(child.requests, &quit, sizeof quit);
    ::close(child.requests);
    ::close(child.results);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
  }
}

PhaseResult ProcessGroup::Run(const PhaseRequest& request) {
  bool told_all = true;
  for (const Child& child : children_) {
    // The write stands first so that it is made even after an earlier one failed.
    told_all = WriteAll(child.requests, &request, sizeof request) && told_all;
  }
  PhaseResult merged = swarm_->Run(request);
  for (std::size_t i = 0; i < children_.size(); ++i) {
    PhaseResult theirs;
    if (!ReadResult(children_[i].results, theirs)) {
      theirs.error = "load generator process " + std::to_string(i + 1) +
                     " ended unexpectedly";
    }
    merged.Merge(std::move(theirs));
  }
  if (!told_all && merged.error.empty()) {
    merged.error = "could not reach a load generator process";
  }
  return merged;
}

void ProcessGroup::ServeAsChild(const Options& options,
                                const std::vector<int>& share, int requests,
                                int results) {
  {
    // The inner block destroys the swarm before _exit, which runs no destructors.
    Swarm swarm(options, share);
    PhaseRequest request;
    // A closed pipe ends the loop just as kQuit does, so a child also stops when the parent has
    // vanished.
    while (ReadAll(requests, &request, sizeof request) &&
           request.kind != PhaseRequest::Kind::kQuit) {
      if (!WriteResult(results, swarm.Run(request))) break;
    }
  }
  ::_exit(0);
}

}  // namespace oxli::loadgen
