/*
 * Scans the status file word by word for the VmRSS line and returns its number.
 */
#include "bench/loadgen/server_memory.h"

#include <fstream>
#include <string>

namespace oxli::loadgen {

std::optional<std::int64_t> ResidentKiB(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      std::int64_t kib = 0;
      if (status >> kib) return kib;
      return std::nullopt;
    }
    // Skips the rest of the line, so values are not taken for keys.
    status.ignore(1 << 12, '\n');
  }
  return std::nullopt;
}

}  // namespace oxli::loadgen
