#ifndef OXLI_APP_WINDOWS_H_
#define OXLI_APP_WINDOWS_H_

#include "host/room_limits.h"

namespace oxli::app {

// Opens the start window and runs until the program's windows are closed.
// Returns the exit status.
int RunWindows(int& argc, char** argv, const host::RoomLimits& limits);

}  // namespace oxli::app

#endif  // OXLI_APP_WINDOWS_H_
