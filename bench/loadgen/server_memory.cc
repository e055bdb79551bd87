#include "bench/loadgen/server_memory.h"

#include <fstream>
#include <string>

namespace oxli::loadgen {

std::optional<Resident> ResidentOf(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  Resident resident;
  bool all = false;
  bool anonymous = false;
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") all = static_cast<bool>(status >> resident.all_kib);
    if (key == "RssAnon:") {
      anonymous = static_cast<bool>(status >> resident.anonymous_kib);
    }
    status.ignore(1 << 12, '\n');
  }
  if (!all || !anonymous) return std::nullopt;
  return resident;
}

}  // namespace oxli::loadgen
