#ifndef OXLI_UI_START_CHECKS_H_
#define OXLI_UI_START_CHECKS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "host/chat_host.h"

// The cleaning and checks of a start, shared by the start window and the
// command line so both say the same thing.
namespace oxli::ui {

inline constexpr const char* kMessageTitle = "Oxli - Brennet";

enum class StartField { kNickname, kPort };

struct StartProblem {
  std::string message;
  // The field that gets the focus.
  StartField field;
  // Whether that field's whole text is selected.
  bool select_all = false;
};

struct StartCheck {
  // The cleaned texts, which the window writes back into its fields.
  std::string nickname;
  std::string port_text;
  std::uint16_t port = 0;
  std::optional<StartProblem> problem;
};

// Framing bytes and outer spaces go from the nickname, outer spaces from the
// port; the port must be ASCII digits alone with a value from 1 to 65535.
StartCheck CheckStart(std::string_view nickname_text,
                      std::string_view port_text);

// "Could not listen on port P: <reason>", the reason in plain words.
std::string ListenFailureMessage(std::string_view port_text,
                                 const std::error_code& error);

// "> Server started on local IP (ip:port)."; the port as typed.
std::string StartLineText(std::string_view local_ip,
                          std::string_view port_text);

// "> Browsers can join at http://ip:port/", the line after the start line,
// with " or https://ip:port/" when TLS is on; the port as a number and an
// IPv6 address in brackets, so the address works as typed into a browser.
std::string BrowsersLineText(std::string_view local_ip, std::uint16_t port,
                             bool tls = false);

// The line after those: whether and how long the room keeps history.
std::string HistoryLineText(const host::HistoryOptions& history);

// What a host's start says, in order: where it listens, where browsers join,
// with TLS on (tls_certificate: "TLS: certificate for …") which certificate
// it shows, and what the room keeps. The window and the console show the
// same lines.
std::vector<std::string> HostStartLines(
    std::string_view local_ip, std::string_view port_text, std::uint16_t port,
    const host::HistoryOptions& history,
    const std::optional<std::string>& tls_certificate);

// The start error for TLS that cannot be had: a pair that does not load, no
// place to keep one.
std::string TlsErrorText(const std::string& reason);

// The start error for a history file the room cannot use.
std::string HistoryFileErrorText(const std::string& file,
                                 const std::string& reason);

}  // namespace oxli::ui

#endif  // OXLI_UI_START_CHECKS_H_
