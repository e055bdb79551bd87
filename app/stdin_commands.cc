#include "app/stdin_commands.h"

#include <array>
#include <utility>

#include "protocol/wire_format.h"

namespace oxli::app {

StdinLine ReadStdinLine(std::string_view line) {
  using Kind = StdinLine::Kind;
  if (!line.starts_with('/')) return {Kind::kChat, std::string(line)};
  if (line.starts_with("//")) return {Kind::kChat, std::string(line.substr(1))};
  const std::size_t space = line.find(' ');
  const std::string_view word = line.substr(0, space);
  const std::string argument(protocol::TrimSpaces(
      space == std::string_view::npos ? std::string_view()
                                      : line.substr(space + 1)));
  static constexpr std::array<std::pair<std::string_view, Kind>, 9> kWords{{
      {"/kick", Kind::kKick},
      {"/ban", Kind::kBan},
      {"/unban", Kind::kUnban},
      {"/bans", Kind::kBans},
      {"/who", Kind::kWho},
      {"/invite", Kind::kInvite},
      {"/invites", Kind::kInvites},
      {"/revoke", Kind::kRevoke},
      {"/help", Kind::kHelp},
  }};
  for (const auto& [name, kind] : kWords) {
    if (word == name) return {kind, argument};
  }
  return {Kind::kUnknown, std::string(word)};
}

std::string_view StdinHelpText() {
  return "/kick NAME: close the connections called NAME\n"
         "/ban NAME|ADDRESS: close them and refuse their address from now on\n"
         "/unban ADDRESS: accept the address again\n"
         "/bans: the banned addresses\n"
         "/who: who is in the room, from which address, on which slot\n"
         "/invite [USES] [HOURS]: a link into a password room for USES joins "
         "within HOURS (default 1 and 24), shown only once\n"
         "/invites: the open invites, by number\n"
         "/revoke NUMBER: end an invite\n"
         "/help: this list\n"
         "//TEXT: send a chat line that starts with /";
}

}  // namespace oxli::app
