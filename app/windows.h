#ifndef OXLI_APP_WINDOWS_H_
#define OXLI_APP_WINDOWS_H_

#include "app/command_line.h"

namespace oxli::app {

// Opens the start window and runs until the program's windows are closed.
// Returns the exit status.
int RunWindows(int& argc, char** argv, const CommandLine& line);

// Opens the join window, filled in from the command line where it gives
// something and else from the last join, and runs until the client's windows
// are closed. Returns the exit status.
int RunJoinWindow(int& argc, char** argv, const CommandLine& line);

}  // namespace oxli::app

#endif  // OXLI_APP_WINDOWS_H_
