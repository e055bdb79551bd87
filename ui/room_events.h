#ifndef OXLI_UI_ROOM_EVENTS_H_
#define OXLI_UI_ROOM_EVENTS_H_

#include "host/room/room_view.h"
#include "ui/mod_general.h"
#include "ui/styled_line.h"

namespace oxli::ui {

using host::RoomEvent;

// Writes the transcript line an event stands for; user list events have
// none. Returns whether a line was written.
bool AddTranscriptLine(const RoomEvent& event, const ModGeneral& general,
                       TranscriptSink& transcript);

}  // namespace oxli::ui

#endif  // OXLI_UI_ROOM_EVENTS_H_
