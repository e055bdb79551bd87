#include "ui/client_lines.h"

#include <string>

namespace oxli::ui {
namespace {

std::string PauseText(std::chrono::milliseconds pause) {
  if (pause.count() % 1000 == 0)
    return std::to_string(pause.count() / 1000) + " s";
  return std::to_string(pause.count()) + " ms";
}

}  // namespace

bool AddClientLine(const client::ClientEvent& event, const ModGeneral& general,
                   TranscriptSink& transcript) {
  using Kind = client::ClientEvent::Kind;
  switch (event.kind) {
    case Kind::kConnected:
      ModGeneral::AddChatLine(transcript, colours::kGreen,
                              "> Connected to " + event.where + ".");
      return true;
    case Kind::kDisconnected:
      ModGeneral::AddChatLine(
          transcript, colours::kNavy,
          "> Disconnected from " + event.where + ": " + event.text + ".");
      return true;
    case Kind::kConnectFailed:
      ModGeneral::AddChatLine(transcript, colours::kNavy,
                              "> " + event.text + ".");
      return true;
    case Kind::kReconnecting:
      ModGeneral::AddChatLine(
          transcript, colours::kNavy,
          "> Reconnecting in " + PauseText(event.delay) + ".");
      return true;
    case Kind::kJoined:
    case Kind::kLeft:
      general.AddJoinLeaveLine(transcript, event.nickname,
                               event.kind == Kind::kJoined);
      return true;
    case Kind::kMessage:
      general.AddMessageLine(transcript, event.nickname, event.text);
      return true;
    case Kind::kUserList:
      return false;
  }
  return false;
}

}  // namespace oxli::ui
