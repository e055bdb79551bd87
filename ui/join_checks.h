#ifndef OXLI_UI_JOIN_CHECKS_H_
#define OXLI_UI_JOIN_CHECKS_H_

#include <optional>
#include <string>
#include <string_view>

#include "client/destination.h"

// The cleaning and checks of a join, shared by the join window and the
// command line. Nickname and port are cleaned and checked as a start's are,
// with the same texts.
namespace oxli::ui {

enum class JoinField { kServer, kPort, kNickname };

struct JoinProblem {
  std::string message;
  JoinField field;
  bool select_all = false;
};

struct JoinCheck {
  // The cleaned texts, which the window writes back into its fields.
  std::string server;
  std::string port_text;
  std::string nickname;
  client::Destination destination;
  // From an invite link.
  std::optional<std::string> invite;
  std::optional<JoinProblem> problem;
};

// Outer spaces go from the server, and brackets around an IPv6 address.
// The server may be "tls://HOST[:PORT]" or an invite link
// ("https://HOST:PORT/#invite=TOKEN", or http:// for a plain room): the
// port it gives replaces the port typed, and the server written back is
// "tls://HOST" over TLS, else HOST.
JoinCheck CheckJoin(std::string_view server_text, std::string_view port_text,
                    std::string_view nickname_text);

}  // namespace oxli::ui

#endif  // OXLI_UI_JOIN_CHECKS_H_
