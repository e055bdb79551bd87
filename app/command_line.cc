#include "app/command_line.h"

#include <string_view>

#include "host/chat_host.h"

namespace oxli::app {
namespace {

// Reads "--name VALUE" or "--name=VALUE" at arguments[i], advancing i past
// what it used.
std::optional<std::string> OptionValue(
    const std::vector<std::string>& arguments, std::size_t& i,
    std::string_view name, std::optional<std::string>& error) {
  const std::string& argument = arguments[i];
  if (argument == name) {
    if (i + 1 >= arguments.size()) {
      error = "option '" + std::string(name) + "' needs a value";
      return std::nullopt;
    }
    return arguments[++i];
  }
  const std::string prefix = std::string(name) + "=";
  if (argument.starts_with(prefix)) return argument.substr(prefix.size());
  return std::nullopt;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  bool headless = false;
  bool help = false;
  bool version = false;
  bool headless_only = false;
  for (std::size_t i = 0; i < arguments.size() && !line.error; ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--headless") {
      headless = true;
    } else if (argument == "--help" || argument == "-h") {
      help = true;
    } else if (argument == "--version") {
      version = true;
    } else if (argument == "--timestamps") {
      line.timestamps = true;
      headless_only = true;
    } else if (auto nickname =
                   OptionValue(arguments, i, "--nickname", line.error)) {
      line.nickname = std::move(nickname);
    } else if (auto bind = OptionValue(arguments, i, "--bind", line.error)) {
      if (host::IsIpAddress(*bind)) {
        line.bind_address = std::move(bind);
      } else {
        line.error = "'" + *bind + "' is no IPv4 or IPv6 address for --bind";
      }
    } else if (auto port = OptionValue(arguments, i, "--port", line.error)) {
      line.port_text = *std::move(port);
      headless_only = true;
    } else if (!line.error) {
      line.error = "unknown option '" + argument + "'";
    }
  }
  if (line.error) return line;
  if (help) {
    line.action = CommandLine::Action::kHelp;
  } else if (version) {
    line.action = CommandLine::Action::kVersion;
  } else if (headless) {
    line.action = CommandLine::Action::kHeadless;
  } else if (line.nickname || headless_only) {
    line.error = "--nickname, --port and --timestamps go with --headless";
  }
  return line;
}

std::string UsageText(const std::string& program) {
  return "Usage: " + program +
         " [--headless --nickname NAME [--port PORT] [--timestamps]]\n"
         "            [--bind ADDRESS]\n"
         "Hosts a group chat room over TCP.\n"
         "\n"
         "Without options, opens the start window.\n"
         "  --headless       host without a window: transcript lines go to\n"
         "                   standard output, lines read from standard input\n"
         "                   are sent as the host's own; SIGINT or SIGTERM\n"
         "                   closes the room\n"
         "  --nickname NAME  the host's nickname in the room\n"
         "  --port PORT      the TCP port to listen on (default 4800)\n"
         "  --timestamps     begin each line on standard output with its\n"
         "                   local time (ISO 8601)\n"
         "  --bind ADDRESS   listen on this IPv4 or IPv6 address only "
         "(default:\n"
         "                   every address), with or without a window\n"
         "  -h, --help       show this help and exit\n"
         "  --version        show the version and exit\n";
}

}  // namespace oxli::app
