/*
 * Picks the ModGeneral call that writes the line for each kind of room event and tells whether one
 * was written.
 */
#include "ui/room_events.h"

namespace oxli::ui {

bool AddTranscriptLine(const RoomEvent& event, const ModGeneral& general,
                       TranscriptSink& transcript) {
  switch (event.kind) {
    case RoomEvent::Kind::kConnected:
      ModGeneral::AddChatLine(transcript, colours::kNavy,
                              "> " + event.text + " connected!");
      return true;
    case RoomEvent::Kind::kJoined:
    case RoomEvent::Kind::kLeft:
      general.AddJoinLeaveLine(transcript, event.nickname,
                               event.kind == RoomEvent::Kind::kJoined);
      return true;
    case RoomEvent::Kind::kMessage:
      general.AddMessageLine(transcript, event.nickname, event.text);
      return true;
    case RoomEvent::Kind::kNotice:
      // The text is passed on with no "> " put before it, unlike the connected line.
      ModGeneral::AddChatLine(transcript, colours::kNavy, event.text);
      return true;
    case RoomEvent::Kind::kUserListAdd:
    case RoomEvent::Kind::kUserListRemove:
      return false;
  }
  // Each case above returns, so this is reached only by a value outside the listed kinds.
  return false;
}

}  // namespace oxli::ui
