#ifndef OXLI_APP_JOIN_TERMINAL_H_
#define OXLI_APP_JOIN_TERMINAL_H_

#include "app/command_line.h"

namespace oxli::app {

// Joins a room from the terminal until standard input ends, SIGINT or
// SIGTERM comes, or the host sends the client away. Returns the exit status:
// 0 after leaving, 1 when the first connection failed, 2 for bad input, 3
// when the host refused the nickname, 4 when it kicked or banned the client,
// 5 when the room's certificate was not trusted, its password or invite was
// refused, or either would have gone in the clear to another machine.
int RunJoinTerminal(const CommandLine& line);

}  // namespace oxli::app

#endif  // OXLI_APP_JOIN_TERMINAL_H_
