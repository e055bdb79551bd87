#ifndef OXLI_UI_CLIENT_LINES_H_
#define OXLI_UI_CLIENT_LINES_H_

#include <string>

#include "client/client_view.h"
#include "ui/mod_general.h"
#include "ui/styled_line.h"

namespace oxli::ui {

// Writes the transcript line a client event stands for, composed as the
// host's lines are (the general's nickname is the person's own); a user list
// has none. Returns whether a line was written.
bool AddClientLine(const client::ClientEvent& event, const ModGeneral& general,
                   TranscriptSink& transcript);

// Why the host sent the client away, in a sentence: "Kicked from
// HOST:PORT: the host's words." (as wire bytes, shown decoded).
std::string SentAwayText(const client::ClientEvent& event);

// How much of its events the room keeps, in a sentence: "This room keeps the
// last 200 messages." (with "for 30 days" where their age is bounded).
std::string RoomKeepsText(const protocol::Retention& retention);

}  // namespace oxli::ui

#endif  // OXLI_UI_CLIENT_LINES_H_
