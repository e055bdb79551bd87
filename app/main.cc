/*
 * Parses the arguments, hands control to the runner that the chosen action names, and returns its
 * status as the process's own. A usage error goes to standard error with status 2 before the
 * action is looked at, while help and version go to standard output with status 0.
 */
#include <iostream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/headless.h"
#include "app/join_terminal.h"
#include "app/print_error.h"
#include "app/windows.h"
#include "base/platform.h"

int main(int argc, char** argv) {
  using oxli::app::CommandLine;
  const std::string program(oxli::app::kProgramName);
  const CommandLine line = oxli::app::ParseCommandLine(
      std::vector<std::string>(argv + 1, argv + argc));
  if (line.error) {
    oxli::app::PrintError(*line.error + "\nTry '" + program +
                          " --help' for more information.");
    return 2;
  }
  switch (line.action) {
    case CommandLine::Action::kHelp:
      std::cout << oxli::app::UsageText(program);
      return 0;
    case CommandLine::Action::kVersion:
      std::cout << program << " " << OXLI_VERSION << std::endl;
      return 0;
    case CommandLine::Action::kHeadless:
      oxli::base::platform::RaiseOpenFileLimit();
      // Only the room runs in this process, so the allocator may be tuned
      // for it.
      oxli::base::platform::TuneAllocatorForHosting();
      return oxli::app::RunHeadless(line);
    case CommandLine::Action::kJoinHeadless:
      return oxli::app::RunJoinTerminal(line);
    case CommandLine::Action::kJoinWindow:
      return oxli::app::RunJoinWindow(argc, argv, line);
    case CommandLine::Action::kWindows:
      oxli::base::platform::RaiseOpenFileLimit();
      return oxli::app::RunWindows(argc, argv, line);
  }
  // Each Action returns above; without this line, a value outside the enumerators would fall off
  // the end of main and report 0.
  return 2;
}
