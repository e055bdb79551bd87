#ifndef OXLI_UI_MOD_GENERAL_H_
#define OXLI_UI_MOD_GENERAL_H_

#include <string>
#include <string_view>

#include "ui/styled_line.h"

namespace oxli::ui {

// Composes the transcript's lines and keeps the shutdown flag. Texts given to
// it are bytes as they came from the wire; they are shown decoded, with
// control characters as spaces. Used on one thread only: the GUI thread, or
// the network thread in the console.
class ModGeneral {
 public:
  // The host's nickname, against which names are compared to draw them navy.
  void SetMyNickname(std::string nickname) {
    my_nickname_ = std::move(nickname);
  }
  const std::string& MyNickname() const { return my_nickname_; }

  // Whether nickname is the host's own, apart from case.
  bool IsOwnNickname(std::string_view nickname) const;

  // One plain line in one colour.
  static void AddChatLine(TranscriptSink& transcript, Rgb colour,
                          std::string_view text);

  // "<nickname> has joined the room." or "<nickname> has left the room.".
  void AddJoinLeaveLine(TranscriptSink& transcript, std::string_view nickname,
                        bool joined) const;

  // "<nickname>: <text>".
  void AddMessageLine(TranscriptSink& transcript, std::string_view nickname,
                      std::string_view text) const;

  // Sets the flag; false when it was set already, so that shutdown runs once
  // however often closing is asked for.
  bool BeginShutdown();

 private:
  Rgb NicknameColour(std::string_view nickname) const;

  std::string my_nickname_;
  bool shutting_down_ = false;
};

}  // namespace oxli::ui

#endif  // OXLI_UI_MOD_GENERAL_H_
