#include "app/headless.h"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <ranges>
#include <string>
#include <utility>
#include <vector>

#include "app/host_tls.h"
#include "app/password_file.h"
#include "app/print_error.h"
#include "app/stdin_commands.h"
#include "app/stdin_reader.h"
#include "app/tls_reloader.h"
#include "base/platform.h"
#include "base/stop_signals.h"
#include "host/chat_host.h"
#include "protocol/display_text.h"
#include "protocol/limits.h"
#include "ui/access_text.h"
#include "ui/console_view.h"
#include "ui/console_writer.h"
#include "ui/start_checks.h"
#include "ui/styled_line.h"

namespace oxli::app {
namespace {

constexpr std::chrono::milliseconds kConsoleGrace(250);

void Say(host::RoomView& console, std::string text) {
  console.Deliver(host::RoomEvent::Notice(text));
}

// /invite, /invites and /revoke: each answered at once, the link of a new
// invite only here.
void ActOnInviteCommand(const StdinLine& line, host::ChatHost& host,
                        const std::string& room_url, host::RoomView& console) {
  if (line.kind == StdinLine::Kind::kInvites) {
    for (std::string& text : ui::InviteListLines(host.ListInvites())) {
      Say(console, std::move(text));
    }
    return;
  }
  if (line.kind == StdinLine::Kind::kRevoke) {
    int id = 0;
    const auto [end, error] = std::from_chars(
        line.text.data(), line.text.data() + line.text.size(), id);
    const bool number = !line.text.empty() && error == std::errc() &&
                        end == line.text.data() + line.text.size();
    Say(console, ui::RevokeText(line.text, number && host.RevokeInvite(id)));
    return;
  }
  if (!host.HasPassword()) {
    Say(console, ui::NoInvitesText(room_url));
    return;
  }
  const std::optional<host::access::InviteRequest> request =
      host::access::ParseInviteArguments(line.text);
  if (!request) {
    Say(console, ui::InviteUsageText());
    return;
  }
  const std::optional<host::access::Invites::Made> made =
      host.MakeInvite(*request);
  if (made) {
    Say(console,
        ui::InviteMadeText(*made, ui::InviteLink(room_url, made->token)));
  }
}

// Acts on one line the host typed: a command, or a chat line of its own.
void ActOnStdinLine(const std::string& typed, host::ChatHost& host,
                    const std::string& room_url, host::RoomView& console) {
  const StdinLine line = ReadStdinLine(typed);
  switch (line.kind) {
    case StdinLine::Kind::kChat:
      // The same limit as the chat window's box: a line past it could
      // overflow every client's output at once.
      host.SendHostLine(
          protocol::FirstCharacters(line.text, limits::kMaxHostLineLength));
      return;
    case StdinLine::Kind::kKick:
    case StdinLine::Kind::kBan:
    case StdinLine::Kind::kUnban:
      if (line.text.empty()) {
        console.Deliver(host::RoomEvent::Notice(
            std::string(typed) +
            " needs a name or an address; /help lists the "
            "commands."));
      } else if (line.kind == StdinLine::Kind::kKick) {
        host.Kick(line.text);
      } else if (line.kind == StdinLine::Kind::kBan) {
        host.Ban(line.text);
      } else {
        host.Unban(line.text);
      }
      return;
    case StdinLine::Kind::kBans:
      host.ListBans();
      return;
    case StdinLine::Kind::kWho:
      host.Who();
      return;
    case StdinLine::Kind::kInvite:
    case StdinLine::Kind::kInvites:
    case StdinLine::Kind::kRevoke:
      ActOnInviteCommand(line, host, room_url, console);
      return;
    case StdinLine::Kind::kHelp:
      for (const auto part : std::views::split(StdinHelpText(), '\n')) {
        console.Deliver(host::RoomEvent::Notice(
            std::string_view(part.begin(), part.end())));
      }
      return;
    case StdinLine::Kind::kUnknown:
      console.Deliver(host::RoomEvent::Notice("Unknown command " + line.text +
                                              "; /help lists the commands."));
      return;
  }
}

// Runs the room until SIGINT or SIGTERM; false when listening failed.
bool RunRoom(const CommandLine& line, const ui::StartCheck& check,
             const HostTls& tls, ui::ConsoleWriter& console_writer) {
  ui::ConsoleView console([&console_writer](std::string text) {
    console_writer.WriteLine(std::move(text));
  });
  console.SetMyNickname(check.nickname);
  if (line.timestamps) console.SetTimestamps(&std::chrono::system_clock::now);
  base::StopSignals stop_requested;
  host::ChatHost host(console, line.limits);
  host.SetListenAddress(line.bind_address);
  host.SetWebNames(line.web_names);
  if (!UsePasswordFile(line, host)) {
    host.Shutdown();
    return false;
  }
  if (tls.tls) host.UseTls(tls.tls);
  host.RequireTls(line.host_tls.required);
  if (const std::optional<std::string> problem =
          host.UseHistory(line.history)) {
    host.Shutdown();
    PrintError(ui::HistoryFileErrorText(line.history.file, *problem));
    return false;
  }

  if (const std::error_code error =
          host.StartListening(check.port, check.nickname)) {
    host.Shutdown();
    PrintError(ui::ListenFailureMessage(check.port_text, error));
    return false;
  }
  std::vector<ui::StyledLine> start_lines;
  for (std::string& text : ui::HostStartLines(
           host.LocalIP(), check.port_text, check.port, line.history,
           tls.tls ? std::optional(CertificateText(*tls.tls)) : std::nullopt)) {
    start_lines.push_back({{std::move(text), ui::colours::kGreen, false}});
  }
  if (host.HasPassword()) {
    start_lines.push_back(
        {{ui::PasswordRoomLineText("/invite"), ui::colours::kGreen, false}});
  }
  console.Open(start_lines);
  std::optional<TlsReloader> reloader;
  if (tls.tls) {
    host::RoomView& transcript = console;
    reloader.emplace(tls.tls, [&transcript](std::string text) {
      transcript.Deliver(host::RoomEvent::Notice(text));
    });
  }

  const std::string room_url =
      ui::RoomUrl(host.LocalIP(), check.port, host.ServesTls());
  StdinReader input([&host, &room_url, &console](const std::string& typed) {
    ActOnStdinLine(typed, host, room_url, console);
  });
  stop_requested.Wait();
  input.Detach();
  host.Shutdown();
  return true;
}

}  // namespace

int RunHeadless(const CommandLine& line) {
  const ui::StartCheck check =
      ui::CheckStart(line.nickname.value_or(std::string()), line.port_text);
  if (check.problem) {
    PrintError(check.problem->message);
    return 2;
  }

  // A console reader that went away fails the next write; the room goes on.
  base::platform::IgnoreBrokenPipe();
  // SIGHUP asks for the certificate to be loaded again: without TLS there is
  // nothing to load, and a room never ends on that request.
  base::platform::IgnoreHangUp();
  const HostTls tls = OpenHostTls(line.host_tls);
  if (!tls.error.empty()) {
    PrintError(tls.error);
    return 1;
  }
  ui::ConsoleWriter console_writer(std::cout);
  if (!RunRoom(line, check, tls, console_writer)) return 1;
  // Once the room is closed, the console has a moment for its last lines.
  // A normal exit would flush stdout and wait for a reader that may never
  // come, so a console still held up ends the process here.
  if (!console_writer.Finish(kConsoleGrace)) std::_Exit(0);
  return 0;
}

}  // namespace oxli::app
