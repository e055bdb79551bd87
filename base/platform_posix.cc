#include "base/platform.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sched.h>

#include "base/platform_socket.h"
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <new>
#include <thread>
#include <utility>

#include "protocol/limits.h"

namespace oxli::base::platform {

std::string FirstNonLoopbackIPv4() {
  std::string found = "127.0.0.1";
  ifaddrs* interfaces = nullptr;
  if (getifaddrs(&interfaces) != 0) return found;
  for (const ifaddrs* entry = interfaces; entry != nullptr;
       entry = entry->ifa_next) {
    // An interface can be listed without an address, so the null test comes before the family is
    // read.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) {
      continue;
    }
    in_addr address{};
    std::memcpy(
        &address,
        &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr,
        sizeof address);
    if ((ntohl(address.s_addr) >> 24) == 127) continue;
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &address, text, sizeof text) != nullptr) {
      found = text;
      // Leaves the loop rather than the function, so that the list is still freed below.
      break;
    }
  }
  freeifaddrs(interfaces);
  return found;
}

std::vector<std::string> MachineAddresses() {
  std::vector<std::string> addresses;
  ifaddrs* interfaces = nullptr;
  if (getifaddrs(&interfaces) != 0) return addresses;
  for (const ifaddrs* entry = interfaces; entry != nullptr;
       entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr) continue;
    const int family = entry->ifa_addr->sa_family;
    char text[INET6_ADDRSTRLEN] = {};
    const void* address = nullptr;
    if (family == AF_INET) {
      address =
          &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
    } else if (family == AF_INET6) {
      address =
          &reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr;
    } else {
      continue;
    }
    if (inet_ntop(family, address, text, sizeof text) != nullptr) {
      addresses.emplace_back(text);
    }
  }
  freeifaddrs(interfaces);
  return addresses;
}

std::string MachineName() {
  // The last byte is kept from gethostname and stays zero, because POSIX does not promise a
  // terminator when the name is cut short.
  std::array<char, 256> name{};
  if (gethostname(name.data(), name.size() - 1) != 0) return {};
  return name.data();
}

long RaiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    // After a refusal the old limit is read back; otherwise the hard limit would be returned as if
    // it were in force.
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) getrlimit(RLIMIT_NOFILE, &limit);
  }
  return static_cast<long>(limit.rlim_cur);
}

void ReleaseFreeMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

void* AllocatePages(std::size_t size) {
  void* const pages = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // mmap reports failure with MAP_FAILED, which is not null. A size of 0 fails too and so throws.
  if (pages == MAP_FAILED) throw std::bad_alloc();
  return pages;
}

void FreePages(void* pages, std::size_t size) { ::munmap(pages, size); }

void TuneAllocatorForHosting() {
#if defined(__GLIBC__)
  // A fixed threshold also stops glibc from raising it after each such
  // block is freed, which would bring them back onto the heap.
  mallopt(M_MMAP_THRESHOLD, 16 * 1024);
  // One heap for every thread: the writer threads allocate little, and a
  // heap of their own each would hold its pages for good.
  mallopt(M_ARENA_MAX, 1);
#endif
}

boost::system::error_code BoundSilentPeers(
    boost::asio::ip::tcp::socket::native_handle_type socket) {
#ifdef __linux__
  // TCP_USER_TIMEOUT counts milliseconds, the keepalive times seconds, hence the factor of 1000.
  const std::array<std::pair<int, int>, 4> options{{
      {TCP_KEEPIDLE, limits::kKeepAliveIdleSeconds},
      {TCP_KEEPINTVL, limits::kKeepAliveIntervalSeconds},
      {TCP_KEEPCNT, limits::kKeepAliveProbes},
      {TCP_USER_TIMEOUT, limits::kUnacknowledgedWriteSeconds * 1000},
  }};
  // Stops at the first option the system refuses; those set before it stay in force.
  for (const auto& [option, value] : options) {
    if (::setsockopt(socket, IPPROTO_TCP, option, &value, sizeof value) != 0) {
      return {errno, boost::system::system_category()};
    }
  }
#else
  static_cast<void>(socket);
#endif
  return {};
}

int UsableCores() {
#ifdef __linux__
  cpu_set_t cores;
  if (sched_getaffinity(0, sizeof cores, &cores) == 0) {
    return std::max(1, CPU_COUNT(&cores));
  }
#endif
  // hardware_concurrency may return 0 when the count is unknown, so the result is raised to at
  // least 1.
  return std::max(1u, std::thread::hardware_concurrency());
}

std::size_t SendSome(boost::asio::ip::tcp::socket::native_handle_type socket,
                     const boost::asio::const_buffer* buffers,
                     std::size_t count, boost::system::error_code& error) {
  std::array<iovec, kMaxBuffersPerWrite> vectors;
  msghdr message{};
  message.msg_iov = vectors.data();
  // Buffers beyond the array are left out, so the count returned can fall short of the total even
  // when the socket has room.
  message.msg_iovlen = std::min(count, vectors.size());
  for (std::size_t i = 0; i < message.msg_iovlen; ++i) {
    vectors[i].iov_base = const_cast<void*>(buffers[i].data());
    vectors[i].iov_len = buffers[i].size();
  }
  for (;;) {
    const ssize_t sent =
        ::sendmsg(socket, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent >= 0) {
      error.clear();
      return static_cast<std::size_t>(sent);
    }
    // A signal came before any byte was sent, so trying again sends nothing twice.
    if (errno == EINTR) continue;
    // POSIX lets EAGAIN and EWOULDBLOCK differ; a full socket is reported as the second in either
    // case.
    error.assign(errno == EAGAIN ? EWOULDBLOCK : errno,
                 boost::system::system_category());
    return 0;
  }
}

void NameThisThread(const char* name) {
#if defined(__APPLE__)
  // Here the call takes only a name and applies to the calling thread.
  pthread_setname_np(name);
#else
  std::array<char, 16> kept{};
  // Copies at most 15 characters and leaves the final zero in place. Linux refuses a longer name
  // outright instead of shortening it.
  std::strncpy(kept.data(), name, kept.size() - 1);
  pthread_setname_np(pthread_self(), kept.data());
#endif
}

void IgnoreBrokenPipe() { std::signal(SIGPIPE, SIG_IGN); }

void IgnoreHangUp() { std::signal(SIGHUP, SIG_IGN); }

}  // namespace oxli::base::platform
