#ifndef OXLI_APP_PASSWORD_FILE_H_
#define OXLI_APP_PASSWORD_FILE_H_

#include "app/command_line.h"
#include "host/chat_host.h"

namespace oxli::app {

// Makes the host's room a password room when the command line names a
// password file; false, with the reason printed, when the file gives none.
bool UsePasswordFile(const CommandLine& line, host::ChatHost& host);

}  // namespace oxli::app

#endif  // OXLI_APP_PASSWORD_FILE_H_
