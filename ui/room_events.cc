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
      ModGeneral::AddChatLine(transcript, colours::kNavy, event.text);
      return true;
    case RoomEvent::Kind::kUserListAdd:
    case RoomEvent::Kind::kUserListRemove:
      return false;
  }
  return false;
}

void RoomEventSource::ClientConnected(std::string_view remote_ip) {
  Deliver({RoomEvent::Kind::kConnected, {}, std::string(remote_ip)});
}

void RoomEventSource::ClientJoined(std::string_view nickname) {
  Deliver({RoomEvent::Kind::kJoined, std::string(nickname), {}});
}

void RoomEventSource::ClientLeft(std::string_view nickname) {
  Deliver({RoomEvent::Kind::kLeft, std::string(nickname), {}});
}

void RoomEventSource::ChatMessage(std::string_view nickname,
                                  std::string_view text, bool from_host) {
  Deliver({RoomEvent::Kind::kMessage, std::string(nickname), std::string(text),
           from_host});
}

void RoomEventSource::UserListAdd(std::string_view name) {
  Deliver({RoomEvent::Kind::kUserListAdd, std::string(name), {}});
}

void RoomEventSource::UserListRemove(std::string_view name) {
  Deliver({RoomEvent::Kind::kUserListRemove, std::string(name), {}});
}

void RoomEventSource::HostNotice(std::string_view text) {
  Deliver({RoomEvent::Kind::kNotice, {}, std::string(text)});
}

}  // namespace oxli::ui
