/*
 * Builds transcript lines as coloured runs from wire bytes and hands each to a TranscriptSink,
 * with the name's colour chosen by comparing it to the host's own.
 */
#include "ui/mod_general.h"

#include "protocol/display_text.h"

namespace oxli::ui {

bool ModGeneral::IsOwnNickname(std::string_view nickname) const {
  return protocol::EqualIgnoringCase(nickname, my_nickname_);
}

// The name is compared as raw bytes, before ToDisplayText, so replaced control characters play no
// part in the colour.
Rgb ModGeneral::NicknameColour(std::string_view nickname) const {
  return IsOwnNickname(nickname) ? colours::kNavy : colours::kMaroon;
}

void ModGeneral::AddChatLine(TranscriptSink& transcript, Rgb colour,
                             std::string_view text) {
  transcript.AppendLine({{protocol::ToDisplayText(text), colour, false}});
}

void ModGeneral::AddJoinLeaveLine(TranscriptSink& transcript,
                                  std::string_view nickname,
                                  bool joined) const {
  // The space belongs to the bold name run, so the second run starts straight with its text.
  transcript.AppendLine(
      {{protocol::ToDisplayText(nickname) + " ", NicknameColour(nickname),
        true},
       {joined ? "has joined the room." : "has left the room.",
        joined ? colours::kGreen : colours::kGrey, false}});
}

void ModGeneral::AddMessageLine(TranscriptSink& transcript,
                                std::string_view nickname,
                                std::string_view text) const {
  transcript.AppendLine(
      {{protocol::ToDisplayText(nickname) + ": ", NicknameColour(nickname),
        true},
       {protocol::ToDisplayText(text), colours::kWhite, false}});
}

bool ModGeneral::BeginShutdown() {
  // Nothing resets the flag, so just the first call gets true. Test and set are separate steps
  // without a lock, which relies on the single calling thread.
  if (shutting_down_) return false;
  shutting_down_ = true;
  return true;
}

}  // namespace oxli::ui
