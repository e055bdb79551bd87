#include "ui/join_checks.h"

#include "client/room_address.h"
#include "protocol/wire_format.h"
#include "ui/start_checks.h"

namespace oxli::ui {

JoinCheck CheckJoin(std::string_view server_text, std::string_view port_text,
                    std::string_view nickname_text) {
  JoinCheck check;
  std::string_view server = protocol::TrimSpaces(server_text);
  const std::optional<client::RoomAddress> address =
      client::ReadRoomAddress(server);
  bool tls = false;
  std::string port_typed(port_text);
  if (address && address->host_and_port != server) {
    // A scheme: the port it gives wins over the port box.
    tls = address->tls;
    check.invite = address->invite;
    const std::optional<client::HostAndPort> split =
        client::SplitHostAndPort(address->host_and_port);
    if (!split) {
      check.problem = JoinProblem{"Please enter a server", JoinField::kServer};
      check.server = std::string(server);
      return check;
    }
    check.server = split->host;
    if (split->port_text) port_typed = *split->port_text;
  } else if (!address) {
    check.server = std::string(server);
    check.problem = JoinProblem{
        "Please enter a server as HOST, tls://HOST or an invite link",
        JoinField::kServer, true};
    return check;
  } else {
    if (server.size() >= 2 && server.front() == '[' && server.back() == ']')
      server = server.substr(1, server.size() - 2);
    check.server = std::string(server);
  }
  const StartCheck start = CheckStart(nickname_text, port_typed);
  check.nickname = start.nickname;
  check.port_text = start.port_text;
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
  check.destination = {check.server, start.port, tls};
  if (tls) check.server = "tls://" + check.server;
  return check;
}

}  // namespace oxli::ui
