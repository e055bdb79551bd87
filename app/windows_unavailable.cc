#include <iostream>

#include "app/windows.h"

namespace oxli::app {

int RunWindows(int& /*argc*/, char** /*argv*/, const CommandLine& /*line*/) {
  std::cerr << "oxli: this build has no windows; run it with --headless"
            << std::endl;
  return 1;
}

int RunJoinWindow(int& /*argc*/, char** /*argv*/, const CommandLine&) {
  std::cerr << "oxli: this build has no windows; join with --headless"
            << std::endl;
  return 1;
}

}  // namespace oxli::app
