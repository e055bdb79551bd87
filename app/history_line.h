#ifndef OXLI_APP_HISTORY_LINE_H_
#define OXLI_APP_HISTORY_LINE_H_

#include <string>

#include "host/chat_host.h"

namespace oxli::app {

// The start line that says whether and how long the room keeps history.
std::string HistoryLineText(const host::HistoryOptions& history);

// The start error for a history file the room cannot use.
std::string HistoryFileErrorText(const std::string& file,
                                 const std::string& reason);

}  // namespace oxli::app

#endif  // OXLI_APP_HISTORY_LINE_H_
