#include "app/command_line.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <utility>

#include "client/certificate_trust.h"
#include "client/destination.h"
#include "client/room_address.h"
#include "host/chat_host.h"
#include "protocol/limits.h"

namespace oxli::app {
namespace {

// Reads "--name VALUE" or "--name=VALUE" at arguments[i], advancing i past
// what it used.
std::optional<std::string> OptionValue(
    const std::vector<std::string>& arguments, std::size_t& i,
    std::string_view name, std::optional<std::string>& error) {
  const std::string& argument = arguments[i];
  // The result has three cases: a value; nullopt with error untouched, when this is another
  // option; nullopt with error set, when the option stands last without a value.
  if (argument == name) {
    if (i + 1 >= arguments.size()) {
      error = "option '" + std::string(name) + "' needs a value";
      return std::nullopt;
    }
    return arguments[++i];
  }
  // With '=' in the prefix, "--history=5" matches --history but "--history-days=5" does not.
  // "--port=" yields an empty string rather than nullopt, so the option still counts as given.
  const std::string prefix = std::string(name) + "=";
  if (argument.starts_with(prefix)) return argument.substr(prefix.size());
  return std::nullopt;
}

// "--join", "--join HOST[:PORT]" or "--join=HOST[:PORT]" at arguments[i]; the
// value is optional, so a following option is not taken for it.
std::optional<std::string> JoinValue(const std::vector<std::string>& arguments,
                                     std::size_t& i) {
  const std::string& argument = arguments[i];
  if (argument == "--join") {
    if (i + 1 < arguments.size() && !arguments[i + 1].starts_with("-"))
      return arguments[++i];
    // An empty string means --join without a host, while nullopt means no --join here;
    // ParseCommandLine tests the two apart. "--join --headless" ends here and leaves --headless
    // for the next round.
    return std::string();
  }
  if (argument.starts_with("--join=")) return argument.substr(7);
  return std::nullopt;
}

// A limit's value: a whole number from 0 (no limit) up.
std::optional<int> LimitValue(std::string_view name, const std::string& text,
                              std::optional<std::string>& error) {
  constexpr int kLargest = 1'000'000'000;
  long long value = 0;
  // Ten characters are enough for kLargest and keep value at 9,999,999,999 at most, which a long
  // long holds. Leading zeros count, so an eleven-digit "00000000005" is refused.
  bool valid = !text.empty() && text.size() <= 10;
  for (const char c : text) {
    if (c < '0' || c > '9') valid = false;
    // Once valid is false, value stops growing, so a long text cannot overflow it.
    if (valid) value = value * 10 + (c - '0');
  }
  // "1000000001" has ten digits and passes the loop, so the range needs this second test; it also
  // lets the value fit the int returned below.
  if (!valid || value > kLargest) {
    error = "option '" + std::string(name) +
            "' needs a whole number from 0 (no limit) to " +
            std::to_string(kLargest);
    return std::nullopt;
  }
  return static_cast<int>(value);
}

// Ties an option's name to the int member of RoomLimits it fills, so that one loop in
// ReadLimitOption serves the whole table.
struct LimitOption {
  std::string_view name;
  int host::RoomLimits::*field;
};

constexpr LimitOption kLimitOptions[] = {
    {"--join-timeout", &host::RoomLimits::join_timeout_seconds},
    {"--max-per-address", &host::RoomLimits::max_per_address},
    {"--flood-lines", &host::RoomLimits::flood_lines},
    {"--flood-bytes", &host::RoomLimits::flood_bytes},
    {"--room-bytes", &host::RoomLimits::room_bytes},
    {"--max-http-per-address", &host::RoomLimits::max_http_per_address},
    {"--max-http", &host::RoomLimits::max_http},
    {"--max-connects-per-minute", &host::RoomLimits::max_connects_per_minute},
};

// Seconds with up to three decimals, at least the least undecided timeout,
// as milliseconds.
std::optional<int> UndecidedTimeoutValue(const std::string& text,
                                         std::optional<std::string>& error) {
  constexpr long long kLargestMs = 1'000'000'000;
  long long ms = 0;
  // -1 until a point is seen, then the number of digits after it.
  int decimals = -1;
  bool valid = !text.empty() && text.size() <= 14 && text.front() != '.';
  for (const char c : text) {
    // A second point finds decimals no longer negative and lands in the last branch, as does a
    // fourth decimal.
    if (c == '.' && decimals < 0) {
      decimals = 0;
    } else if (c >= '0' && c <= '9' && decimals < 3) {
      ms = ms * 10 + (c - '0');
      if (decimals >= 0) ++decimals;
    } else {
      valid = false;
    }
  }
  // Scales to milliseconds by the decimals not written: "1.5" has left ms at 15 with one decimal
  // and becomes 1500, "2" has none and becomes 2000.
  for (int d = std::max(decimals, 0); d < 3; ++d) ms *= 10;
  // valid is tested first because back() must not be called on an empty text, which has already
  // made valid false. A trailing point, as in "5.", passes the loop and is refused here.
  if (!valid || text.back() == '.' || ms < limits::kMinUndecidedTimeoutMs ||
      ms > kLargestMs) {
    error =
        "option '--undecided-timeout' needs seconds from 0.1 to 1000000, "
        "with at most three decimals";
    return std::nullopt;
  }
  return static_cast<int>(ms);
}

// Reads a limit option at arguments[i] into limits; false when there is
// none there and no error was found before.
bool ReadLimitOption(const std::vector<std::string>& arguments, std::size_t& i,
                     host::RoomLimits& limits,
                     std::optional<std::string>& error) {
  // True means that the argument needs no further reader: it was taken, or an error stands.
  // ParseCommandLine relies on the second case: when --nickname ends the line without a value,
  // OptionValue sets the error and returns nullopt, the chain runs on to this function, and its
  // true keeps the "unknown option" branch from replacing the message.
  for (const LimitOption& option : kLimitOptions) {
    if (auto text = OptionValue(arguments, i, option.name, error)) {
      if (auto value = LimitValue(option.name, *text, error)) {
        limits.*option.field = *value;
      }
      return true;
    }
    if (error) return true;
  }
  if (auto text = OptionValue(arguments, i, "--undecided-timeout", error)) {
    if (auto value = UndecidedTimeoutValue(*text, error)) {
      limits.undecided_timeout_ms = *value;
    }
    return true;
  }
  return error.has_value();
}

// A DNS name: letters, digits, '-' and '.', nothing else.
bool IsHostName(const std::string& text) {
  // all_of is true for an empty range, so emptiness is tested by itself. A ':' or '/' is refused,
  // and with it a port or a scheme.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    // isalnum is undefined for negative values other than EOF, and a plain char outside ASCII may
    // be negative, hence the cast.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.';
  });
}

// The counterpart of LimitOption; a member pointer is bound to its class, so the two tables cannot
// share this type.
struct HistoryOption {
  std::string_view name;
  int host::HistoryOptions::*field;
};

constexpr HistoryOption kHistoryOptions[] = {
    {"--history", &host::HistoryOptions::events},
    {"--history-days", &host::HistoryOptions::days},
    {"--history-max", &host::HistoryOptions::max_events},
};

// Reads a history option at arguments[i]; false as ReadLimitOption.
bool ReadHistoryOption(const std::vector<std::string>& arguments,
                       std::size_t& i, host::HistoryOptions& history,
                       std::optional<std::string>& error) {
  for (const HistoryOption& option : kHistoryOptions) {
    if (auto text = OptionValue(arguments, i, option.name, error)) {
      if (auto value = LimitValue(option.name, *text, error)) {
        history.*option.field = *value;
      }
      return true;
    }
    if (error) return true;
  }
  if (auto file = OptionValue(arguments, i, "--history-file", error)) {
    // An empty name means history in memory only, as HistoryLineText reads it, so
    // "--history-file=" is made an error instead of quietly keeping no file.
    if (file->empty()) error = "option '--history-file' needs a file name";
    history.file = *std::move(file);
    return true;
  }
  return error.has_value();
}

// Reads a TLS option at arguments[i]; false as ReadLimitOption.
bool ReadTlsOption(const std::vector<std::string>& arguments, std::size_t& i,
                   TlsOptions& tls, std::optional<std::string>& error) {
  if (arguments[i] == "--require-tls") {
    tls.required = true;
    return true;
  }
  for (const auto& [name, file] : {std::pair<std::string_view, std::string*>{
                                       "--tls-cert", &tls.certificate_file},
                                   {"--tls-key", &tls.key_file}}) {
    if (auto value = OptionValue(arguments, i, name, error)) {
      if (value->empty()) {
        error = "option '" + std::string(name) + "' needs a file name";
      }
      *file = *std::move(value);
      return true;
    }
    if (error) return true;
  }
  return false;
}

// What makes no sense in the TLS options of a host; nullopt when they do.
std::optional<std::string> TlsOptionsProblem(const TlsOptions& tls) {
  if (tls.certificate_file.empty() != tls.key_file.empty()) {
    return std::string(tls.key_file.empty() ? "--tls-cert needs --tls-key"
                                            : "--tls-key needs --tls-cert");
  }
  if (tls.required && !tls.on()) {
    return std::string(
        "--require-tls needs TLS: add --tls, or --tls-cert and --tls-key");
  }
  return std::nullopt;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  bool headless = false;
  bool help = false;
  bool version = false;
  bool& port_given = line.port_given;
  std::optional<std::string> join;
  bool headless_only = false;
  bool limit_given = false;
  // Options of joining only, and those of joining from the terminal.
  std::optional<std::string> join_only;
  std::optional<std::string> terminal_join_only;
  // --tls joins over TLS, or hosts with a certificate of the host's own.
  bool tls = false;
  // A TLS option of hosting alone.
  bool host_tls_given = false;
  for (std::size_t i = 0; i < arguments.size() && !line.error; ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--headless") {
      headless = true;
    } else if (argument == "--help" || argument == "-h") {
      help = true;
    } else if (argument == "--version") {
      version = true;
    } else if (auto target = JoinValue(arguments, i)) {
      join = std::move(target);
    } else if (argument == "--timestamps") {
      line.timestamps = true;
      headless_only = true;
    } else if (auto nickname =
                   OptionValue(arguments, i, "--nickname", line.error)) {
      line.nickname = std::move(nickname);
    } else if (auto bind = OptionValue(arguments, i, "--bind", line.error)) {
      if (host::IsIpAddress(*bind)) {
        line.bind_address = std::move(bind);
      } else {
        line.error = "'" + *bind + "' is no IPv4 or IPv6 address for --bind";
      }
    } else if (auto name =
                   OptionValue(arguments, i, "--web-name", line.error)) {
      if (IsHostName(*name)) {
        line.web_names.push_back(*std::move(name));
      } else {
        line.error = "'" + *name + "' is no host name for --web-name";
      }
    } else if (auto port = OptionValue(arguments, i, "--port", line.error)) {
      line.port_text = *std::move(port);
      port_given = true;
      headless_only = true;
    } else if (argument == "--tls") {
      tls = true;
    } else if (argument == "--trust-on-first-use") {
      line.trust_on_first_use = true;
      terminal_join_only = argument;
    } else if (auto fingerprint =
                   OptionValue(arguments, i, "--fingerprint", line.error)) {
      line.fingerprint = client::ReadFingerprint(*fingerprint);
      if (!line.fingerprint) {
        line.error = "'" + *fingerprint +
                     "' is no SHA-256 fingerprint for --fingerprint "
                     "(SHA256: then 32 bytes in hex)";
      }
      terminal_join_only = "--fingerprint";
    } else if (auto file =
                   OptionValue(arguments, i, "--password-file", line.error)) {
      if (file->empty()) line.error = "option '--password-file' needs a file";
      line.password_file = *std::move(file);
    } else if (auto invite =
                   OptionValue(arguments, i, "--invite", line.error)) {
      if (invite->empty()) line.error = "option '--invite' needs a token";
      line.invite = *std::move(invite);
      join_only = "--invite";
    } else if (argument == "--allow-duplicate-names") {
      line.limits.allow_duplicate_names = true;
      limit_given = true;
    } else if (ReadTlsOption(arguments, i, line.host_tls, line.error)) {
      host_tls_given = true;
    } else if (ReadLimitOption(arguments, i, line.limits, line.error) ||
               ReadHistoryOption(arguments, i, line.history, line.error)) {
      limit_given = true;
    } else {
      line.error = "unknown option '" + argument + "'";
    }
  }
  if (line.error) return line;
  if (join && !help && !version) {
    line.tls = tls;
    std::optional<client::HostAndPort> target;
    if (!join->empty()) {
      const std::optional<client::RoomAddress> address =
          client::ReadRoomAddress(*join);
      if (address) {
        line.tls = tls || address->tls;
        if (address->invite && !line.invite) line.invite = address->invite;
        target = client::SplitHostAndPort(address->host_and_port);
      }
      if (!target) {
        line.error = "'" + *join + "' is no HOST[:PORT]";
        return line;
      }
      line.server = target->host;
      if (target->port_text) {
        if (port_given) {
          line.error = "the port is given twice, in --join and --port";
          return line;
        }
        line.port_text = *target->port_text;
        port_given = true;
      }
    }
    if (headless && !target) {
      line.error = "--join needs HOST with --headless";
      return line;
    }
    if (!headless && !line.password_file.empty()) {
      line.error = "--password-file goes with --headless";
      return line;
    }
    if (line.bind_address || !line.web_names.empty() || limit_given) {
      line.error = line.bind_address ? "--bind is for hosting, not for --join"
                   : !line.web_names.empty()
                       ? "--web-name is for hosting, not for --join"
                       : "the room's limits are for hosting, not for --join";
      return line;
    }
    if (host_tls_given) {
      line.error =
          "--tls-cert, --tls-key and --require-tls are for hosting, not for "
          "--join";
      return line;
    }
    if (!headless && (line.timestamps || terminal_join_only)) {
      line.error = (line.timestamps ? std::string("--timestamps")
                                    : *terminal_join_only) +
                   " goes with --headless";
      return line;
    }
    if ((line.fingerprint || line.trust_on_first_use) && !line.tls) {
      line.error = "--fingerprint and --trust-on-first-use go with tls://";
      return line;
    }
    if (line.fingerprint && line.trust_on_first_use) {
      line.error = "--fingerprint and --trust-on-first-use exclude each other";
      return line;
    }
    line.action = headless ? CommandLine::Action::kJoinHeadless
                           : CommandLine::Action::kJoinWindow;
    return line;
  }
  if ((join_only || terminal_join_only) && !help && !version) {
    line.error =
        (join_only ? *join_only : *terminal_join_only) + " goes with --join";
    return line;
  }
  line.host_tls.self_signed = tls;
  if (help) {
    line.action = CommandLine::Action::kHelp;
  } else if (version) {
    line.action = CommandLine::Action::kVersion;
  } else if (auto problem = TlsOptionsProblem(line.host_tls)) {
    line.error = std::move(problem);
  } else if (headless) {
    line.action = CommandLine::Action::kHeadless;
  } else if (line.nickname || headless_only) {
    line.error = "--nickname, --port and --timestamps go with --headless";
  }
  return line;
}

std::string UsageText(const std::string& program) {
  const auto default_of = [](int value) {
    return " (default " + std::to_string(value) + ")\n";
  };
  return "Usage: " + program +
         " [--headless --nickname NAME [--port PORT] [--timestamps]]\n"
         "            [--bind ADDRESS] [--web-name NAME]... [TLS]\n"
         "            [--password-file FILE] [LIMITS] [HISTORY]\n"
         "       " +
         program +
         " --join [[tls://]HOST[:PORT]] [--tls] [--nickname NAME]\n"
         "            [--port PORT] [--invite TOKEN] [--headless "
         "[--timestamps]\n"
         "            [--password-file FILE]\n"
         "            [--fingerprint SHA256:... | --trust-on-first-use]]\n"
         "Hosts a group chat room over TCP, or joins one.\n"
         "\n"
         "Without options, opens the start window.\n"
         "  --join [HOST[:PORT]]\n"
         "                   join a room: opens the join window, or joins "
         "from\n"
         "                   the terminal with --headless (transcript lines\n"
         "                   to standard output, each line of standard input\n"
         "                   sent, end of input leaves); HOST is a name or an\n"
         "                   address, an IPv6 one as [::1]:4800 or ::1 with\n"
         "                   the port in --port; tls://HOST, or --tls, joins\n"
         "                   over TLS, checking the room's certificate; an\n"
         "                   invite link (https://HOST:PORT/#invite=TOKEN)\n"
         "                   joins with its invite\n"
         "  --tls            with --join: over TLS, as tls://HOST\n"
         "  --invite TOKEN   join with this invite instead of a password\n"
         "  --password-file FILE\n"
         "                   with --headless: the room's password is the\n"
         "                   first line of FILE; it is sent only over TLS or\n"
         "                   to this machine\n"
         "  --fingerprint SHA256:...\n"
         "                   with --headless: trust the room's certificate\n"
         "                   when it has this fingerprint (the host's start\n"
         "                   line shows it), and pin it\n"
         "  --trust-on-first-use\n"
         "                   with --headless: trust and pin the certificate\n"
         "                   the room shows the first time\n"
         "  --headless       host without a window: transcript lines go to\n"
         "                   standard output, lines read from standard input\n"
         "                   are sent as the host's own (/help lists the\n"
         "                   commands); SIGINT or SIGTERM closes the room\n"
         "  --nickname NAME  your nickname in the room\n"
         "  --port PORT      the TCP port to listen on or to join (default\n"
         "                   4800)\n"
         "  --timestamps     begin each line on standard output with its\n"
         "                   local time (ISO 8601)\n"
         "  --bind ADDRESS   listen on this IPv4 or IPv6 address only "
         "(default:\n"
         "                   every address), with or without a window\n"
         "  --web-name NAME  a name browsers reach this host by, beside its\n"
         "                   machine name, localhost and its addresses (a\n"
         "                   page's WebSocket from any other name is\n"
         "                   refused); may be given more than once\n"
         "  --password-file FILE\n"
         "                   the room's password is the first line of FILE;\n"
         "                   clients join with it or an invite (/invite),\n"
         "                   plain clients cannot join\n"
         "  -h, --help       show this help and exit\n"
         "  --version        show the version and exit\n"
         "\n"
         "TLS, on the room's own port beside plain connections, with or\n"
         "without --headless; SIGHUP loads the pair again, as a change of its\n"
         "files does (looked for every minute):\n"
         "  --tls            with no pair given, make a self-signed one for\n"
         "                   this machine's names and addresses once, and\n"
         "                   keep it in the state directory "
         "($STATE_DIRECTORY,\n"
         "                   else $XDG_STATE_HOME/oxli, else\n"
         "                   ~/.local/state/oxli)\n"
         "  --tls-cert FILE  the certificate, PEM, followed by its chain\n"
         "  --tls-key FILE   its private key, PEM, without a passphrase\n"
         "  --require-tls    refuse plain connections except from loopback\n"
         "                   (a browser's is sent to https://)\n"
         "\n"
         "LIMITS, with or without --headless; 0 means no limit:\n"
         "  --join-timeout SECONDS\n"
         "                   close a connection that has not joined this\n"
         "                   long after connecting" +
         default_of(limits::kDefaultJoinTimeoutSeconds) +
         "  --max-per-address N\n"
         "                   connections at once from one address; the\n"
         "                   excess is closed at once" +
         default_of(limits::kDefaultMaxPerAddress) +
         "  --max-http-per-address N\n"
         "                   HTTP connections at once from one address; the\n"
         "                   excess is closed at once" +
         default_of(limits::kDefaultMaxHttpPerAddress) +
         "  --max-http N     HTTP connections at once in all; past it the\n"
         "                   oldest idle one is closed" +
         default_of(limits::kDefaultMaxHttp) +
         "  --max-connects-per-minute N\n"
         "                   new connections from one address in a minute;\n"
         "                   the excess is closed at once" +
         default_of(limits::kDefaultMaxConnectsPerMinute) +
         "  --undecided-timeout SECONDS\n"
         "                   with --join-timeout 0, a connection silent this\n"
         "                   long becomes a room client (at least 0.1;\n"
         "                   default 15)\n" +
         "  --flood-lines N  messages per second taken from one client, with\n"
         "                   " +
         std::to_string(limits::kFloodBurstSeconds) +
         " seconds' worth saved up; past that the client\n"
         "                   is read more slowly and nothing is lost" +
         default_of(limits::kDefaultFloodLines) +
         "  --flood-bytes N  bytes per second taken from one client, the same\n"
         "                   way" +
         default_of(limits::kDefaultFloodBytes) +
         "  --room-bytes N   bytes per second relayed from all clients\n"
         "                   together, with " +
         std::to_string(limits::kRoomBurstBytes / 1024) +
         " KiB saved up; past that the\n"
         "                   senders are read in turn, more slowly" +
         default_of(limits::kDefaultRoomBytes) +
         "  --allow-duplicate-names\n"
         "                   let two clients hold one name (the host's own\n"
         "                   stays reserved)\n"
         "\n"
         "HISTORY, what the room keeps of its messages, joins and leaves for\n"
         "Oxli's own clients:\n"
         "  --history N      keep the last N in memory and show them to a\n"
         "                   newcomer; 0 keeps none" +
         default_of(limits::kDefaultHistoryEvents) +
         "  --history-file PATH\n"
         "                   keep them in this SQLite file too, so that the\n"
         "                   numbering and history go on after a restart\n"
         "  --history-days DAYS\n"
         "                   drop those older than this from the file; 0\n"
         "                   keeps them however old" +
         default_of(limits::kDefaultHistoryDays) +
         "  --history-max N  keep at most this many in the file; 0 means\n"
         "                   any number" +
         default_of(limits::kDefaultHistoryMax);
}

}  // namespace oxli::app
