#ifndef OXLI_APP_JOIN_TERMINAL_H_
#define OXLI_APP_JOIN_TERMINAL_H_

#include "app/command_line.h"

namespace oxli::app {

// Joins a room from the terminal until standard input ends, SIGINT or
// SIGTERM comes, or the host sends the client away. Returns the exit status:
// 0 after leaving, 1 when the first connection failed, 2 for bad input, 3
// when the host refused the nickname, 4 when it kicked or banned the client.
int RunJoinTerminal(const CommandLine& line);

}  // namespace oxli::app

#endif  // OXLI_APP_JOIN_TERMINAL_H_
