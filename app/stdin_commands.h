#ifndef OXLI_APP_STDIN_COMMANDS_H_
#define OXLI_APP_STDIN_COMMANDS_H_

#include <string>
#include <string_view>

namespace oxli::app {

// What the host typed on standard input without a window. A line that starts
// with "/" is a command; "//" starts a chat line that starts with "/".
struct StdinLine {
  enum class Kind {
    kChat,
    kKick,
    kBan,
    kUnban,
    kBans,
    kWho,
    kInvite,
    kInvites,
    kRevoke,
    kHelp,
    kUnknown
  };
  Kind kind = Kind::kChat;
  // The chat text, or the command's argument with outer spaces taken off.
  std::string text;
};

StdinLine ReadStdinLine(std::string_view line);

// The answer to /help, one line each.
std::string_view StdinHelpText();

}  // namespace oxli::app

#endif  // OXLI_APP_STDIN_COMMANDS_H_
