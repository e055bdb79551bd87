/*
 * Implements two of the platform calls with POSIX functions: one walks the interface list for an
 * IPv4 address, the other raises the open-file limit.
 */
#include "host/platform.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/resource.h>

#include <cstring>

namespace oxli::host::platform {

std::string FirstNonLoopbackIPv4() {
  std::string found = "127.0.0.1";
  ifaddrs* interfaces = nullptr;
  if (getifaddrs(&interfaces) != 0) return found;
  for (const ifaddrs* entry = interfaces; entry != nullptr;
       entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) {
      continue;
    }
    in_addr address{};
    std::memcpy(&address,
                &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr,
                sizeof address);
    // The address is in network order; after ntohl its first number is the top byte, so everything
    // starting with 127 is skipped.
    if ((ntohl(address.s_addr) >> 24) == 127) continue;
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &address, text, sizeof text) != nullptr) {
      found = text;
      break;
    }
  }
  freeifaddrs(interfaces);
  return found;
}

long RaiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    // A refused raise leaves the wanted value in limit, so the one in force is read again.
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) getrlimit(RLIMIT_NOFILE, &limit);
  }
  return static_cast<long>(limit.rlim_cur);
}

}  // namespace oxli::host::platform
