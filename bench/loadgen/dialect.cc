#include "bench/loadgen/dialect.h"

#include <cstring>

namespace oxli::loadgen {
namespace {

constexpr std::string_view kChannel = "#bench";

// Oxli's framing bytes.
constexpr char kSeparator = '\x02';
constexpr char kEnd = '\x04';

// A text shorter than the prefix gives false, since substr stops at the end of the text.
bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Whether an Oxli message is of the command. Every message received passes
// here, so the compare has a fixed size the compiler inlines: a call per
// message was most of what the load generator spent at full fan-out.
bool IsCommand(std::string_view message, const char (&command)[4]) {
  return message.size() > 3 && std::memcmp(message.data(), command, 3) == 0 &&
         message[3] == kSeparator;
}

// The next space-separated word of an IRC line, consumed from line.
std::string_view NextWord(std::string_view& line) {
  // From "PRIVMSG #bench :hi" this takes "PRIVMSG" and leaves "#bench :hi". Without a space it
  // takes everything and leaves the line empty; two spaces in a row yield an empty word.
  const std::size_t end = line.find(' ');
  const std::string_view word = line.substr(0, end);
  line =
      end == std::string_view::npos ? std::string_view() : line.substr(end + 1);
  return word;
}

}  // namespace

// IRC lines end in CR LF, so splitting at the LF leaves a CR, which Classify takes off.
char Dialect::Terminator() const { return oxli() ? kEnd : '\n'; }

std::string Dialect::Hello(std::string_view nick) const {
  switch (protocol_) {
    case Protocol::kOxli:
      return std::string("CON") + kSeparator + std::string(nick) + kEnd;
    case Protocol::kOxliExtension:
      return std::string("CON") + kSeparator + std::string(nick) + kSeparator +
             "oxli/1" + kEnd;
    case Protocol::kIrc:
      return "NICK " + std::string(nick) + "\r\nUSER " + std::string(nick) +
             " 0 * :bench\r\n";
    case Protocol::kRelay:
      // The relay needs no hello from the client; its own greeting counts as having joined.
      return {};
  }
  return {};
}

// The text is IRC's whatever the protocol is; only ClassifyIrc reports kRegistered.
std::string Dialect::AfterRegistered() const {
  return "JOIN " + std::string(kChannel) + "\r\n";
}

std::string Dialect::Pong(std::string_view token) const {
  return "PONG " + std::string(token) + "\r\n";
}

std::string Dialect::ChatLine(std::string_view nick,
                              std::string_view text) const {
  switch (protocol_) {
    case Protocol::kOxli:
    case Protocol::kOxliExtension:
      return std::string("MSG") + kSeparator + std::string(nick) + kSeparator +
             std::string(text) + kEnd;
    case Protocol::kIrc:
      return "PRIVMSG " + std::string(kChannel) + " :" + std::string(text) +
             "\r\n";
    case Protocol::kRelay:
      return std::string(text) + '\n';
  }
  return {};
}

Incoming Dialect::Classify(std::string_view message) const {
  switch (protocol_) {
    // An extension client's SEQ before each event counts as nothing.
    case Protocol::kOxli:
    case Protocol::kOxliExtension: {
      if (IsCommand(message, "MSG")) {
        // The sender's name is a few bytes: a loop beats a call to memchr.
        std::size_t second = 4;
        while (second < message.size() && message[second] != kSeparator) {
          ++second;
        }
        if (second == message.size()) return {};
        return {Incoming::Kind::kChat, message.substr(second + 1)};
      }
      if (IsCommand(message, "LST")) return {Incoming::Kind::kJoined, {}};
      return {};
    }
    case Protocol::kIrc:
      if (!message.empty() && message.back() == '\r') message.remove_suffix(1);
      return ClassifyIrc(message);
    case Protocol::kRelay:
      // The relay greets each client with one line before any chat.
      if (message == "hello") return {Incoming::Kind::kJoined, {}};
      return {Incoming::Kind::kChat, message};
  }
  return {};
}

Incoming Dialect::ClassifyIrc(std::string_view line) const {
  // Cuts off the five characters of "PING ", so "PING :abc" gives ":abc"; Pong sends the token
  // back with its colon.
  if (StartsWith(line, "PING ")) return {Incoming::Kind::kPing, line.substr(5)};
  if (StartsWith(line, "ERROR")) return {Incoming::Kind::kError, line};
  if (!StartsWith(line, ":")) return {};
  std::string_view rest = line;
  NextWord(rest);  // the prefix
  const std::string_view command = NextWord(rest);
  if (command == "PRIVMSG") {
    // The rest is now like "#bench :a :b". The first " :" starts the text, so the result is "a :b"
    // with the later colon kept.
    const std::size_t text = rest.find(" :");
    if (text == std::string_view::npos) return {};
    return {Incoming::Kind::kChat, rest.substr(text + 2)};
  }
  // 001 is the server's welcome, the point from which a channel can be joined; 366 ends the list
  // of names that follows a successful join.
  if (command == "001") return {Incoming::Kind::kRegistered, {}};
  if (command == "366") return {Incoming::Kind::kJoined, {}};
  // Refusals a benchmark client can meet: nick in use or invalid, channel
  // full or closed, too many connections.
  if (command == "432" || command == "433" || command == "465" ||
      command == "471" || command == "473" || command == "474" ||
      command == "405") {
    return {Incoming::Kind::kError, line};
  }
  return {};
}

}  // namespace oxli::loadgen
