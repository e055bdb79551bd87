#ifndef OXLI_APP_COMMAND_LINE_H_
#define OXLI_APP_COMMAND_LINE_H_

#include <optional>
#include <string>
#include <vector>

#include "host/chat_host.h"
#include "host/room/room_limits.h"

namespace oxli::app {

struct CommandLine {
  enum class Action {
    kWindows,
    kHeadless,
    kJoinWindow,
    kJoinHeadless,
    kHelp,
    kVersion
  };
  Action action = Action::kWindows;
  std::optional<std::string> nickname;
  std::string port_text = "4800";
  bool timestamps = false;
  // Where to listen, an IP address as text; nullopt: every interface.
  std::optional<std::string> bind_address;
  // Names, beside the machine's own, by which browsers reach the room
  // (--web-name, repeatable).
  std::vector<std::string> web_names;
  // Whether the port came from the arguments rather than the default.
  bool port_given = false;
  // With --join: the host to join, without brackets and port (empty when
  // not given).
  std::string server;
  // The same in either mode.
  host::RoomLimits limits;
  host::HistoryOptions history;
  // The file whose first line is the room's password; empty: no password.
  std::string password_file;
  // Set when the arguments make no sense; the usage error to print.
  std::optional<std::string> error;
};

// Reads the arguments after the program name.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

std::string UsageText(const std::string& program);

}  // namespace oxli::app

#endif  // OXLI_APP_COMMAND_LINE_H_
