/*
 * Cleans the texts of a join and reports the first problem, leaving nickname and port to
 * CheckStart.
 */
#include "ui/join_checks.h"

#include "protocol/wire_format.h"
#include "ui/start_checks.h"

namespace oxli::ui {

JoinCheck CheckJoin(std::string_view server_text, std::string_view port_text,
                    std::string_view nickname_text) {
  JoinCheck check;
  std::string_view server = protocol::TrimSpaces(server_text);
  // The size test comes first because front() on an empty view is undefined. "[]" becomes empty
  // and is refused below.
  if (server.size() >= 2 && server.front() == '[' && server.back() == ']')
    server = server.substr(1, server.size() - 2);
  check.server = std::string(server);
  const StartCheck start = CheckStart(nickname_text, port_text);
  check.nickname = start.nickname;
  check.port_text = start.port_text;
  // A missing server is reported ahead of any nickname or port problem, yet all three cleaned
  // texts are already filled in.
  if (check.server.empty()) {
    check.problem = JoinProblem{"Please enter a server", JoinField::kServer};
    return check;
  }
  if (start.problem) {
    check.problem = JoinProblem{start.problem->message,
                                start.problem->field == StartField::kNickname
                                    ? JoinField::kNickname
                                    : JoinField::kPort,
                                start.problem->select_all};
    return check;
  }
  check.destination = {check.server, start.port};
  return check;
}

}  // namespace oxli::ui
