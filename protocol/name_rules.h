#ifndef OXLI_PROTOCOL_NAME_RULES_H_
#define OXLI_PROTOCOL_NAME_RULES_H_

#include <cstddef>
#include <string>
#include <string_view>

// Which nicknames the room accepts, and when two of them are one name. The
// bytes are read as DecodeText reads them (UTF-8 when valid, else
// Windows-1252).
namespace oxli::protocol {

// A name that could forge a line or a list entry: it holds a C0 or C1
// control (CR, LF and tab among them), DEL, a line or paragraph separator,
// or a bidirectional embedding, override or isolate (U+202A-U+202E,
// U+2066-U+2069); or it is not empty and shows nothing (only blanks and
// invisible characters). The empty name is allowed: it is never listed.
bool IsInvalidName(std::string_view bytes);

// Names that look alike share this key: the same after compatibility
// normalisation and case folding (NFKC_Casefold, which also drops invisible
// characters), the confusables skeleton, and blanks trimmed at both ends and
// run together inside. Only the first kKeyedCharacters characters are
// folded; the rest are kept as they are after a 0x02, which no folded text
// holds, so the key of a name of 64 KiB costs no more than that of a long
// one and still tells it from another.
std::string NameKey(std::string_view bytes);

inline constexpr std::size_t kKeyedCharacters = 1024;

}  // namespace oxli::protocol

#endif  // OXLI_PROTOCOL_NAME_RULES_H_
