#ifndef OXLI_PROTOCOL_DISPLAY_TEXT_H_
#define OXLI_PROTOCOL_DISPLAY_TEXT_H_

#include <string>
#include <string_view>

// How received bytes are read for display. The bytes themselves are relayed
// unchanged; only what the host shows is decoded.
namespace oxli::protocol {

// The characters of the bytes: UTF-8 when the bytes are valid UTF-8, else
// Windows-1252.
std::u32string DecodeText(std::string_view bytes);

// The bytes as one line of UTF-8 for the screen: decoded as DecodeText does,
// with line breaks and other control characters shown as spaces, so no client
// can start a line of its own in the transcript.
std::string ToDisplayText(std::string_view bytes);

// The first count characters of the bytes, read as DecodeText reads them,
// never cutting a character in two.
std::string_view FirstCharacters(std::string_view bytes, std::size_t count);

// Whether two names are the same apart from case, character by character.
bool EqualIgnoringCase(std::string_view a, std::string_view b);

// A key under which names that differ only in case fall together.
std::u32string CaseFoldKey(std::string_view bytes);

}  // namespace oxli::protocol

#endif  // OXLI_PROTOCOL_DISPLAY_TEXT_H_
