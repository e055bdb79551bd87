/*
 * Words the start line about the room's history and the error for a history file that failed; an
 * empty file name selects the memory-only wording, and 0 stands for "none" in events but for "no
 * limit" in days and max_events.
 */
#include "app/history_line.h"

namespace oxli::app {

std::string HistoryLineText(const host::HistoryOptions& history) {
  const std::string shown =
      history.events == 0
          ? "newcomers are shown none of it"
          : "newcomers are shown the last " + std::to_string(history.events);
  if (history.file.empty()) {
    if (history.events == 0) return "> The room keeps no history.";
    return "> The room keeps its last " + std::to_string(history.events) +
           " messages, joins and leaves in memory, until it closes.";
  }
  const std::string days = history.days == 0
                               ? "however old"
                               : "for " + std::to_string(history.days) +
                                     (history.days == 1 ? " day" : " days");
  const std::string most =
      history.max_events == 0 ? "any number"
                              : "at most " + std::to_string(history.max_events);
  // With file "room.db", days 1, max_events 0 and events 50 this ends "in room.db, for 1 day, any
  // number; newcomers are shown the last 50."
  return "> The room keeps its messages, joins and leaves in " + history.file +
         ", " + days + ", " + most + "; " + shown + ".";
}

std::string HistoryFileErrorText(const std::string& file,
                                 const std::string& reason) {
  return "cannot keep the history in " + file + ": " + reason;
}

}  // namespace oxli::app
