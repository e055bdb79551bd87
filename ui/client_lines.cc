#include "ui/client_lines.h"

#include <string>
#include <string_view>

#include "protocol/wire_format.h"
#include "ui/trust_texts.h"

namespace oxli::ui {
namespace {

// Whole seconds are shown as such and anything else stays in milliseconds, so nothing is rounded:
// 2000 gives "2 s", 1500 gives "1500 ms".
std::string PauseText(std::chrono::milliseconds pause) {
  if (pause.count() % 1000 == 0)
    return std::to_string(pause.count() / 1000) + " s";
  return std::to_string(pause.count()) + " ms";
}

std::string SentAwayHeadline(const client::ClientEvent& event) {
  if (event.code == protocol::ByeCode::kKicked)
    return "Kicked from " + event.where;
  if (event.code == protocol::ByeCode::kBanned)
    return "Banned from " + event.where;
  // Any other code counts as a refused join.
  return "Could not join " + event.where;
}

std::string Days(std::uint64_t days) {
  return std::to_string(days) + (days == 1 ? " day" : " days");
}

}  // namespace

std::string RoomKeepsText(const protocol::Retention& retention) {
  if (retention.events == 0u) return "This room keeps no messages.";
  const std::string days =
      retention.days > 0 ? " for " + Days(retention.days) : "";
  if (!retention.events) {
    return retention.days > 0 ? "This room keeps its messages" + days + "."
                              : "This room keeps all its messages.";
  }
  const std::string last =
      *retention.events == 1
          ? "the last message"
          : "the last " + std::to_string(*retention.events) + " messages";
  return "This room keeps " + last + days + ".";
}

std::string SentAwayText(const client::ClientEvent& event) {
  // The host's final full stops are taken off because one is added at the end. " Too loud. " after
  // a kick from h:4800 gives "Kicked from h:4800: Too loud."; words of nothing but dots or spaces
  // leave just "Kicked from h:4800."
  std::string_view words = protocol::TrimSpaces(event.text);
  while (!words.empty() && words.back() == '.') words.remove_suffix(1);
  std::string text = SentAwayHeadline(event);
  if (!words.empty()) text += ": " + std::string(words);
  return text + ".";
}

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
    case Kind::kEarlierMessages:
      ModGeneral::AddChatLine(transcript, colours::kGrey,
                              "-- Earlier messages --");
      return true;
    case Kind::kMissedMessages:
      ModGeneral::AddChatLine(transcript, colours::kGrey,
                              "-- Some messages were missed here --");
      return true;
    case Kind::kSentAway:
      ModGeneral::AddChatLine(transcript, colours::kNavy,
                              "> " + SentAwayText(event));
      return true;
    case Kind::kRoomKeeps:
      if (!event.retention) return false;
      ModGeneral::AddChatLine(transcript, colours::kNavy,
                              "> " + RoomKeepsText(*event.retention));
      return true;
    case Kind::kCertificateRefused:
      ModGeneral::AddChatLine(
          transcript, colours::kNavy,
          "> " + (event.pinned.empty()
                      ? UntrustedCertificateText(event.where, event.fingerprint)
                      : "The certificate of " + event.where +
                            " has changed since you trusted it (SHA-256 " +
                            event.pinned + " then, " + event.fingerprint +
                            " now); not joining."));
      return true;
    case Kind::kCertificateTrusted:
      ModGeneral::AddChatLine(transcript, colours::kNavy,
                              "> The certificate of " + event.where +
                                  " is trusted by its fingerprint, SHA-256 " +
                                  event.fingerprint + ".");
      return true;
    case Kind::kLineDropped:
      ModGeneral::AddChatLine(
          transcript, colours::kNavy,
          "> Too many lines waiting to be sent; dropped the oldest: " +
              event.text);
      return true;
  }
  return false;
}

}  // namespace oxli::ui
