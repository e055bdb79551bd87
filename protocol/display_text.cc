/*
 * Turns bytes of unstated encoding into Unicode text, for display or for comparison without regard
 * to case. The bytes are read as UTF-8 if the whole of them is valid, else all as Windows-1252, so
 * decoding has no failing input. Display text and comparison keys both start from that decoding,
 * and cutting to a number of characters makes the same choice, so the three agree on what a
 * character is.
 */
#include "protocol/display_text.h"

#include <array>
#include <cstdint>
#include <cwchar>
#include <locale>
#include <optional>
#include <stdexcept>

namespace oxli::protocol {
namespace {

// Windows-1252 bytes 0x80 to 0x9F; the five unassigned ones keep their C1
// code point, which display then turns into a space.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// All or nothing: one bad sequence gives nullopt for the whole input, never a partly decoded text.
std::optional<std::u32string> DecodeUtf8(std::string_view bytes) {
  std::u32string text;
  text.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<std::uint8_t>(bytes[i]);
    if (lead < 0x80) {
      text.push_back(lead);
      ++i;
      continue;
    }
    std::size_t length = 0;
    char32_t point = 0;
    // The least point that needs this length. C0 80 decodes to 0, below 0x80, and is refused as
    // overlong.
    char32_t smallest = 0;
    if ((lead & 0xE0) == 0xC0) {
      length = 2, point = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, point = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, point = lead & 0x07, smallest = 0x10000;
    } else {
      // A continuation byte with no lead before it, or a byte from 0xF8 up.
      return std::nullopt;
    }
    // Must come before the loop below, which reads up to bytes[i + length - 1].
    if (i + length > bytes.size()) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<std::uint8_t>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      // E2 82 AC starts with 0x02, becomes 0x82, then 0x20AC, the euro sign.
      point = (point << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and points past Unicode are not UTF-8.
    if (point < smallest || point > 0x10FFFF ||
        (point >= 0xD800 && point <= 0xDFFF)) {
      return std::nullopt;
    }
    text.push_back(point);
    i += length;
  }
  return text;
}

std::u32string DecodeWindows1252(std::string_view bytes) {
  std::u32string text;
  text.reserve(bytes.size());
  for (char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    // Outside the table's range a byte is its own code point, so each byte gives exactly one
    // character.
    text.push_back(byte >= 0x80 && byte < 0xA0 ? kWindows1252High[byte - 0x80]
                                               : char32_t{byte});
  }
  return text;
}

bool IsControl(char32_t point) {
  return point < 0x20 || (point >= 0x7F && point < 0xA0) || point == 0x2028 ||
         point == 0x2029;
}

// Does not check the point; it relies on the decoders above for values that are neither surrogates
// nor past 0x10FFFF. 0xE9 becomes C3 A9.
void AppendUtf8(std::string& out, char32_t point) {
  if (point < 0x80) {
    out.push_back(static_cast<char>(point));
  } else if (point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (point >> 6)));
    out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
  } else if (point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
  }
}

// Case mapping of the whole of Unicode comes from the C library's UTF-8
// locale, which every current system has; without it, only ASCII folds.
const std::ctype<wchar_t>* UnicodeCaseMapping() {
  static const std::ctype<wchar_t>* const mapping =
      []() -> const std::ctype<wchar_t>* {
    try {
      // Static because the facet returned belongs to the locale and must not outlive it.
      static const std::locale utf8("C.UTF-8");
      return &std::use_facet<std::ctype<wchar_t>>(utf8);
    } catch (const std::runtime_error&) {
      return nullptr;
    }
  }();
  return mapping;
}

char32_t FoldCase(char32_t point) {
  if (point < 0x80) {
    return point >= 'A' && point <= 'Z' ? point + ('a' - 'A') : point;
  }
  const std::ctype<wchar_t>* mapping = UnicodeCaseMapping();
  // Where wchar_t has 16 bits, a point past its range would be cut to another character by the
  // cast, so it stays unfolded.
  if (mapping == nullptr || point > static_cast<char32_t>(WCHAR_MAX)) {
    return point;
  }
  // One point maps to one point, so a key has as many characters as its text, and "ß" does not
  // become "ss".
  return static_cast<char32_t>(mapping->tolower(static_cast<wchar_t>(point)));
}

}  // namespace

std::u32string DecodeText(std::string_view bytes) {
  if (std::optional<std::u32string> text = DecodeUtf8(bytes)) {
    return *std::move(text);
  }
  return DecodeWindows1252(bytes);
}

std::string ToDisplayText(std::string_view bytes) {
  std::string out;
  // Only a first guess: a Windows-1252 byte can grow, as 0x80 does to three bytes of UTF-8.
  out.reserve(bytes.size());
  for (char32_t point : DecodeText(bytes)) {
    AppendUtf8(out, IsControl(point) ? U' ' : point);
  }
  return out;
}

// Text sent as Windows-1252 C9 and as UTF-8 C3 89 gets the same key. Composed and decomposed
// accents are not brought together.
std::u32string CaseFoldKey(std::string_view bytes) {
  std::u32string key = DecodeText(bytes);
  for (char32_t& point : key) point = FoldCase(point);
  return key;
}

std::string_view FirstCharacters(std::string_view bytes, std::size_t count) {
  // Text that is not UTF-8 counts as Windows-1252, where a byte is a character. The result is a
  // view into the caller's bytes either way.
  if (!DecodeUtf8(bytes)) return bytes.substr(0, count);
  std::size_t end = 0;
  // For 61 C3 A9 62 and count 2, 61 and C3 are counted, A9 is passed over, and 62 stops the loop
  // at end 3, so no character is split. Text with no more than count characters comes back whole.
  for (std::size_t seen = 0; end < bytes.size(); ++end) {
    // Each character starts on a byte that is not a continuation byte.
    if ((static_cast<std::uint8_t>(bytes[end]) & 0xC0) != 0x80 &&
        seen++ == count) {
      break;
    }
  }
  return bytes.substr(0, end);
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return CaseFoldKey(a) == CaseFoldKey(b);
}

}  // namespace oxli::protocol
