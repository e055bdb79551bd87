#include "app/join_terminal.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>

#include "app/print_error.h"
#include "app/stdin_reader.h"
#include "base/platform.h"
#include "base/stop_signals.h"
#include "client/chat_client.h"
#include "client/failure_text.h"
#include "client/join_error.h"
#include "client/pin_store.h"
#include "protocol/display_text.h"
#include "protocol/limits.h"
#include "protocol/wire_format.h"
#include "ui/client_console.h"
#include "ui/client_lines.h"
#include "ui/console_writer.h"
#include "ui/join_checks.h"
#include "ui/trust_texts.h"

namespace oxli::app {
namespace {

constexpr std::chrono::milliseconds kConsoleGrace(250);

constexpr std::string_view kWhoCommand = "/who";

// The status of a run the room's certificate, password or invite ended.
constexpr int kAccessRefusedStatus = 5;

// The console, the pins of certificates trusted by their fingerprint, and
// the end of the run when the host sends the client away or its certificate
// is refused: the terminal has no one to ask whether to join again.
class TerminalView final : public client::ClientView {
 public:
  TerminalView(ui::ClientConsole& console, base::StopSignals& stop,
               client::PinStore& pins, client::Destination where)
      : console_(console), stop_(stop), pins_(pins), where_(where) {}

  // Network thread.
  void Deliver(client::ClientEvent event) override {
    using Kind = client::ClientEvent::Kind;
    if (event.kind == Kind::kSentAway ||
        event.kind == Kind::kCertificateRefused) {
      std::lock_guard lock(mutex_);
      ended_ = event;
      stop_.Stop();
    }
    if (event.kind == Kind::kCertificateTrusted &&
        pins_.Pinned(where_) != event.fingerprint) {
      pins_.Pin(where_, event.fingerprint);
    }
    console_.Deliver(std::move(event));
  }

  // What ended the run, when the host or its certificate did.
  std::optional<client::ClientEvent> ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
  }

 private:
  ui::ClientConsole& console_;
  base::StopSignals& stop_;
  client::PinStore& pins_;
  const client::Destination where_;
  mutable std::mutex mutex_;
  std::optional<client::ClientEvent> ended_;
};

// The status of a run the host ended for a reason.
int SentAwayStatus(const client::ClientEvent& event) {
  using protocol::ByeCode;
  if (event.code == ByeCode::kPassword) return kAccessRefusedStatus;
  const bool removed =
      event.code == ByeCode::kKicked || event.code == ByeCode::kBanned;
  return removed ? 4 : 3;
}

// Why the run ended, for standard error.
std::string EndText(const client::ClientEvent& event, const CommandLine& line,
                    const std::optional<std::string>& stored_pin,
                    const client::PinStore& pins,
                    const client::Destination& where) {
  if (event.kind == client::ClientEvent::Kind::kSentAway) {
    std::string text = ui::SentAwayText(event);
    if (event.code == protocol::ByeCode::kPassword &&
        line.password_file.empty() && !line.invite) {
      text +=
          " The room wants a password: give it with --password-file FILE, "
          "or an invite with --invite TOKEN.";
    }
    return text;
  }
  if (event.pinned.empty()) {
    return ui::UntrustedCertificateText(event.where, event.fingerprint) +
           " If that is the room's (its host's start line shows it), join "
           "again with --fingerprint SHA256:" +
           event.fingerprint +
           ", or with --trust-on-first-use to trust the one it shows.";
  }
  if (stored_pin && *stored_pin == event.pinned) {
    return ui::ChangedCertificateText(event.where, event.pinned,
                                      event.fingerprint,
                                      client::RemovePinAdvice(pins, where));
  }
  return "The certificate of " + event.where + " has the SHA-256 fingerprint " +
         event.fingerprint + ", not the one given with --fingerprint (" +
         event.pinned + "); not joining.";
}

// The first line of the file, without its line end.
std::optional<std::string> ReadPasswordFile(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::string password;
  if (!in || !std::getline(in, password)) return std::nullopt;
  if (password.ends_with('\r')) password.pop_back();
  return password;
}

// In the room until standard input ends, a signal comes or the host sends
// the client away; returns the exit status.
int RunClient(const CommandLine& line, const ui::JoinCheck& check,
              client::JoinOptions options, ui::ConsoleWriter& console_writer) {
  ui::ClientConsole console(
      check.nickname,
      [&console_writer](std::string text) {
        console_writer.WriteLine(std::move(text));
      },
      line.timestamps
          ? ui::ClientConsole::Clock(&std::chrono::system_clock::now)
          : ui::ClientConsole::Clock());
  base::StopSignals stop_requested;
  client::PinStore pins;
  const std::optional<std::string> stored_pin =
      check.destination.tls ? pins.Pinned(check.destination) : std::nullopt;
  // A pin kept from before counts over a fingerprint given now: only
  // removing it ends the trust it stands for.
  if (stored_pin) options.pinned_sha256 = stored_pin;
  TerminalView view(console, stop_requested, pins, check.destination);
  client::ChatClient client(view);

  if (const std::error_code error =
          client.Join(check.destination, check.nickname, options)) {
    client.Leave();
    if (const std::optional<client::ClientEvent> ended = view.ended()) {
      PrintError(EndText(*ended, line, stored_pin, pins, check.destination));
      return kAccessRefusedStatus;
    }
    PrintError(client::ConnectFailureText(check.destination, error));
    return error == client::JoinError::kSecretInClear ? kAccessRefusedStatus
                                                      : 1;
  }

  // Each line is sent, or kept while away; the end of input leaves, as a
  // signal would.
  StdinReader input(
      [&client, &console](const std::string& typed) {
        if (protocol::TrimSpaces(typed) == kWhoCommand)
          return console.WritePresentNames();
        // The same limit as the chat window's box.
        client.SendOrKeepLine(
            protocol::FirstCharacters(typed, limits::kMaxHostLineLength));
      },
      [&stop_requested] { stop_requested.Stop(); });
  stop_requested.Wait();
  input.Detach();
  client.Leave();
  if (const std::optional<client::ClientEvent> ended = view.ended()) {
    PrintError(EndText(*ended, line, stored_pin, pins, check.destination));
    return ended->kind == client::ClientEvent::Kind::kSentAway
               ? SentAwayStatus(*ended)
               : kAccessRefusedStatus;
  }
  return 0;
}

}  // namespace

int RunJoinTerminal(const CommandLine& line) {
  ui::JoinCheck check = ui::CheckJoin(line.server, line.port_text,
                                      line.nickname.value_or(std::string()));
  if (check.problem) {
    PrintError(check.problem->message);
    return 2;
  }
  client::JoinOptions options;
  options.invite = line.invite;
  options.pinned_sha256 = line.fingerprint;
  options.trust_first_seen = line.trust_on_first_use;
  if (!line.password_file.empty()) {
    options.password = ReadPasswordFile(line.password_file);
    if (!options.password) {
      PrintError("Could not read the password from " + line.password_file);
      return 2;
    }
  }
  check.destination.tls = line.tls;

  // A console reader that went away fails the next write; the client goes
  // on until its input ends.
  base::platform::IgnoreBrokenPipe();
  ui::ConsoleWriter console_writer(std::cout);
  const int status = RunClient(line, check, std::move(options), console_writer);
  // As the host's console: a reader that holds the last lines up must not
  // keep the process from ending.
  if (!console_writer.Finish(kConsoleGrace)) std::_Exit(status);
  return status;
}

}  // namespace oxli::app
