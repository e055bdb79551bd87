#include "app/password_file.h"

#include <utility>

#include "app/print_error.h"
#include "host/access/room_password.h"

namespace oxli::app {

bool UsePasswordFile(const CommandLine& line, host::ChatHost& host) {
  if (line.password_file.empty()) return true;
  host::access::ReadPassword read =
      host::access::ReadPasswordFile(line.password_file);
  if (!read.password) {
    PrintError(read.error);
    return false;
  }
  host.UsePassword(*std::move(read.password));
  return true;
}

}  // namespace oxli::app
