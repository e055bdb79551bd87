#include "ui/start_checks.h"

#include <algorithm>

#include "client/failure_text.h"
#include "protocol/wire_format.h"
#include "ui/access_text.h"

namespace oxli::ui {
namespace {

// Unlike std::isdigit this takes negative char values, so bytes of non-ASCII text simply fail the
// test.
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// The value of a digit string, or nullopt past 65535.
std::optional<unsigned> PortValue(std::string_view digits) {
  // Leading zeros go before the length is tested, so "000080" is 80; a text of zeros alone is 0.
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string_view::npos) return 0U;
  digits.remove_prefix(first);
  // At most five digits remain, so the sum below cannot pass 99999 and does not overflow before
  // the range test.
  if (digits.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : digits) value = value * 10 + static_cast<unsigned>(c - '0');
  if (value > 65535) return std::nullopt;
  return value;
}

}  // namespace

StartCheck CheckStart(std::string_view nickname_text,
                      std::string_view port_text) {
  StartCheck check;
  // Framing bytes go first, so that spaces they kept away from the ends are trimmed as well.
  check.nickname = std::string(
      protocol::TrimSpaces(protocol::RemoveFramingBytes(nickname_text)));
  check.port_text = std::string(protocol::TrimSpaces(port_text));

  if (check.nickname.empty()) {
    check.problem =
        StartProblem{"Please enter a nickname", StartField::kNickname, false};
    return check;
  }
  // This must come before the digit test, since std::all_of is true for an empty text.
  if (check.port_text.empty()) {
    check.problem =
        StartProblem{"Please enter a port", StartField::kPort, false};
    return check;
  }
  if (!std::all_of(check.port_text.begin(), check.port_text.end(),
                   IsAsciiDigit)) {
    check.problem = StartProblem{"Invalid port! Port must be numeric",
                                 StartField::kPort, true};
    return check;
  }
  const std::optional<unsigned> value = PortValue(check.port_text);
  // PortValue accepts 0, as for "0" or "000", so it is refused here.
  if (!value || *value == 0) {
    check.problem =
        StartProblem{"Invalid port! Port must be between 1 and 65535",
                     StartField::kPort, true};
    return check;
  }
  check.port = static_cast<std::uint16_t>(*value);
  return check;
}

std::string ListenFailureMessage(std::string_view port_text,
                                 const std::error_code& error) {
  std::string reason = client::PlainReason(error);
  // Where ports below 1024 are kept for the administrator, that is the
  // likely refusal.
  if (error == std::errc::permission_denied)
    reason += " (ports below 1024 need administrator rights)";
  return "Could not listen on port " + std::string(port_text) + ": " + reason;
}

std::string StartLineText(std::string_view local_ip,
                          std::string_view port_text) {
  return "> Server started on local IP (" + std::string(local_ip) + ":" +
         std::string(port_text) + ").";
}

std::string BrowsersLineText(std::string_view local_ip, std::uint16_t port,
                             bool tls) {
  return "> Browsers can join at " + RoomUrl(local_ip, port, /*tls=*/false) +
         (tls ? " or " + RoomUrl(local_ip, port, /*tls=*/true) : "");
}

std::string HistoryLineText(const host::HistoryOptions& history) {
  const std::string shown =
      history.events == 0
          ? "newcomers are shown none of it"
          : "newcomers are shown the last " + std::to_string(history.events);
  // Without a file only events matters; days and max_events are not mentioned.
  if (history.file.empty()) {
    if (history.events == 0) return "> The room keeps no history.";
    return "> The room keeps its last " + std::to_string(history.events) +
           " messages, joins and leaves in memory, until it closes.";
  }
  // Zero means no limit for days and max_events. With days 1, max_events 500 and events 20 the
  // line ends "for 1 day, at most 500; newcomers are shown the last 20."
  const std::string days = history.days == 0
                               ? "however old"
                               : "for " + std::to_string(history.days) +
                                     (history.days == 1 ? " day" : " days");
  const std::string most =
      history.max_events == 0 ? "any number"
                              : "at most " + std::to_string(history.max_events);
  return "> The room keeps its messages, joins and leaves in " + history.file +
         ", " + days + ", " + most + "; " + shown + ".";
}

std::vector<std::string> HostStartLines(
    std::string_view local_ip, std::string_view port_text, std::uint16_t port,
    const host::HistoryOptions& history,
    const std::optional<std::string>& tls_certificate) {
  std::vector<std::string> lines{
      StartLineText(local_ip, port_text),
      BrowsersLineText(local_ip, port, tls_certificate.has_value())};
  if (tls_certificate) lines.push_back("> " + *tls_certificate);
  lines.push_back(HistoryLineText(history));
  return lines;
}

std::string TlsErrorText(const std::string& reason) {
  return "cannot use TLS: " + reason;
}

std::string HistoryFileErrorText(const std::string& file,
                                 const std::string& reason) {
  return "cannot keep the history in " + file + ": " + reason;
}

}  // namespace oxli::ui
