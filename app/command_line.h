#ifndef OXLI_APP_COMMAND_LINE_H_
#define OXLI_APP_COMMAND_LINE_H_

#include <optional>
#include <string>
#include <vector>

#include "host/chat_host.h"
#include "host/room/room_limits.h"

namespace oxli::app {

// TLS on the room's port, for hosting.
struct TlsOptions {
  // --tls: without a pair of its own, the host makes one (self-signed) and
  // keeps it in its state directory.
  bool self_signed = false;
  // --tls-cert and --tls-key: the PEM files of a pair; both or neither.
  std::string certificate_file;
  std::string key_file;
  // --require-tls: plain connections only from loopback.
  bool required = false;

  bool on() const {
    return self_signed || !certificate_file.empty() || !key_file.empty();
  }
};

struct CommandLine {
  enum class Action {
    kWindows,
    kHeadless,
    kJoinWindow,
    kJoinHeadless,
    kHelp,
    kVersion
  };
  Action action = Action::kWindows;
  std::optional<std::string> nickname;
  std::string port_text = "4800";
  bool timestamps = false;
  // Where to listen, an IP address as text; nullopt: every interface.
  std::optional<std::string> bind_address;
  // Names, beside the machine's own, by which browsers reach the room
  // (--web-name, repeatable).
  std::vector<std::string> web_names;
  // Whether the port came from the arguments rather than the default.
  bool port_given = false;
  // With --join: the host to join, without brackets and port (empty when
  // not given).
  std::string server;
  // With --join: over TLS (tls://HOST or --tls).
  bool tls = false;
  // With --join --headless: trust a certificate that does not verify when
  // it has this SHA-256 fingerprint ("AB:CD:…"), or the first one seen.
  std::optional<std::string> fingerprint;
  bool trust_on_first_use = false;
  // The file whose first line is the room's password (never the password
  // itself, which others could read): the host's, or with --join --headless
  // the one to send; empty: none.
  std::string password_file;
  // With --join: an invite to send.
  std::optional<std::string> invite;
  // The same in either mode.
  host::RoomLimits limits;
  host::HistoryOptions history;
  TlsOptions host_tls;
  // Set when the arguments make no sense; the usage error to print.
  std::optional<std::string> error;
};

// Reads the arguments after the program name.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

std::string UsageText(const std::string& program);

}  // namespace oxli::app

#endif  // OXLI_APP_COMMAND_LINE_H_
