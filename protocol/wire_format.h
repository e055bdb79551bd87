#ifndef OXLI_PROTOCOL_WIRE_FORMAT_H_
#define OXLI_PROTOCOL_WIRE_FORMAT_H_

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// The room's wire format: a kind of three capital letters, each field preceded
// by kFieldSeparator, then kMessageEnd. Fields are never escaped.
namespace oxli::protocol {

inline constexpr char kFieldSeparator = '\x02';
inline constexpr char kMessageEnd = '\x04';

inline constexpr std::string_view kConnect = "CON";
inline constexpr std::string_view kMessage = "MSG";
inline constexpr std::string_view kEnter = "ENT";
inline constexpr std::string_view kLeave = "LEA";
inline constexpr std::string_view kUserList = "LST";

// Separates names in the body of a user list.
inline constexpr std::string_view kLineBreak = "\r\n";

// What the host acts on in a received piece (one message without its end).
enum class PieceKind { kIgnored, kJoin, kChat };

// Only the first three characters decide, case-sensitively; pieces of three
// characters or fewer carry nothing and are ignored.
PieceKind ClassifyPiece(std::string_view piece);

// kind, then kFieldSeparator + field for each field, then kMessageEnd.
std::string BuildMessage(std::string_view kind,
                         std::initializer_list<std::string_view> fields);

// Splits at every kFieldSeparator; element 0 holds the kind. The views point
// into piece.
std::vector<std::string_view> SplitFields(std::string_view piece);

// Removes both framing bytes, for text the host itself puts into a field.
std::string RemoveFramingBytes(std::string_view text);

// Removes leading and trailing spaces (only spaces, not other blanks).
std::string_view TrimSpaces(std::string_view text);

}  // namespace oxli::protocol

#endif  // OXLI_PROTOCOL_WIRE_FORMAT_H_
