#ifndef OXLI_APP_HEADLESS_H_
#define OXLI_APP_HEADLESS_H_

#include "app/command_line.h"

namespace oxli::app {

// Hosts the room without a window until SIGINT or SIGTERM. Returns the exit
// status: 0 after a shutdown, 1 when listening failed, 2 for bad input.
int RunHeadless(const CommandLine& line);

}  // namespace oxli::app

#endif  // OXLI_APP_HEADLESS_H_
