/*
 * Stands in for the window entry points in a build without windows: both print an error and return
 * exit status 1.
 */
#include "app/print_error.h"
#include "app/windows.h"

namespace oxli::app {

int RunWindows(int& /*argc*/, char** /*argv*/, const CommandLine& /*line*/) {
  PrintError("this build has no windows; run it with --headless");
  return 1;
}

int RunJoinWindow(int& /*argc*/, char** /*argv*/, const CommandLine&) {
  PrintError("this build has no windows; join with --headless");
  return 1;
}

}  // namespace oxli::app
