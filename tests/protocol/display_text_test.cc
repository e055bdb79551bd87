/*
 * The tests pin down how raw bytes of unknown encoding become text a person can read, compare and
 * shorten. The code under test first settles the encoding for the whole string: valid UTF-8 stays
 * UTF-8, anything else is read as Windows-1252. Display, comparison without case and cutting by
 * characters all rest on that choice, so the tables mix both encodings. They are stateless calls,
 * checked row by row.
 */
#include "protocol/display_text.h"

#include <gtest/gtest.h>

#include <string>

namespace oxli::protocol {
namespace {

// A control character or line separator turns into one space, so "\r\n" leaves two. The encoding
// is chosen for the string as a whole: in C3 A9 FF the last byte is not UTF-8, so C3 A9 is no
// longer é but the two characters Ã and ©, followed by ÿ.
TEST(ToDisplayTextTest, ValidUtf8IsKeptAndAnythingElseReadsAsWindows1252) {
  const struct {
    const char* name;
    std::string bytes;
    std::string shown;  // UTF-8
  } kCases[] = {
      {"ascii", "hello", "hello"},
      {"empty", "", ""},
      {"utf8 of two to four bytes", "Grüße ✓ 😀", "Grüße ✓ 😀"},
      {"latin1 letter", "caf\xE9", "caf\xC3\xA9"},
      {"euro sign", "\x80", "\xE2\x82\xAC"},
      {"curly quotes", "\x93quoted\x94", "\xE2\x80\x9Cquoted\xE2\x80\x9D"},
      {"unassigned 1252 byte", "a\x81z", "a z"},
      {"one bad byte spoils the utf8 of all", "\xC3\xA9\xFF",
       "\xC3\x83\xC2\xA9\xC3\xBF"},
      {"overlong form", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
      {"surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
      {"past unicode", "\xF4\x90\x80\x80", "\xC3\xB4 \xE2\x82\xAC\xE2\x82\xAC"},
      {"cut sequence", "\xE2\x82", "\xC3\xA2\xE2\x80\x9A"},
      {"line breaks", "one\r\ntwo\nthree", "one  two three"},
      {"tab and delete", "a\tb\x7F", "a b "},
      {"framing bytes", "a\x02z\x04", "a z "},
      {"nul", std::string("a\0b", 3), "a b"},
      {"utf8 next line", "a\u0085z", "a z"},
      {"utf8 line and paragraph separators", "a\u2028z\u2029", "a z "},
      {"no-break space stays", "a\u00A0z", "a\u00A0z"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ToDisplayText(c.bytes), c.shown) << c.name;
  }
}

// Decoding alone keeps control characters: the carriage return after 0x9F comes out unchanged,
// where display text would hold a space.
TEST(DecodeTextTest, GivesTheCharactersOfEitherEncoding) {
  EXPECT_EQ(DecodeText("caf\xC3\xA9"), U"caf\u00E9");
  EXPECT_EQ(DecodeText("caf\xE9"), U"caf\u00E9");
  EXPECT_EQ(DecodeText("\x9F\r"), U"\u0178\r");
}

// Characters are compared after decoding, so a one-byte Ä matches a two-byte ä. Lengths must
// agree, which is why straße with six characters differs from STRASSE with seven.
TEST(EqualIgnoringCaseTest, ComparesCharacterForCharacterApartFromCase) {
  const struct {
    std::string a;
    std::string b;
    bool equal;
  } kCases[] = {
      {"", "", true},
      {"Alice", "aLICE", true},
      {"alice", "alicf", false},
      {"alice", "alice ", false},
      {"a", "", false},
      {"Ärger", "äRGER", true},
      {"ΣΟΦΊΑ", "σοφία", true},
      {"ПРИВЕТ", "привет", true},
      {"Äa", "åa", false},
      {"straße", "STRASSE", false},  // no expansion
      {"\xC4rger", "ärger", true},   // Windows-1252 Ä
      {"A\r", "a\n", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(EqualIgnoringCase(c.a, c.b), c.equal)
        << "'" << c.a << "' against '" << c.b << "'";
    // The swapped call shows that the order of the arguments does not matter, even when their
    // lengths or encodings differ.
    EXPECT_EQ(EqualIgnoringCase(c.b, c.a), c.equal)
        << "'" << c.b << "' against '" << c.a << "'";
  }
}

// The count is in characters, the result in the original bytes: two characters of C3 A9 74 C3 A9
// are three bytes. A count past the end keeps everything.
TEST(FirstCharactersTest, CutsAfterWholeCharactersOnly) {
  const struct {
    std::string bytes;
    std::size_t count;
    std::string kept;
  } kCases[] = {
      {"hello", 3, "hel"},
      {"hello", 9, "hello"},
      {"", 2, ""},
      {"\xC3\xA9t\xC3\xA9", 2, "\xC3\xA9t"},            // UTF-8: two characters
      {"\xE2\x82\xAC\xE2\x82\xAC", 1, "\xE2\x82\xAC"},  // three bytes each
      {"\xE9t\xE9", 2, "\xE9t"},  // Windows-1252: a byte each
      {"abc", 0, ""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(FirstCharacters(c.bytes, c.count), c.kept)
        << "'" << c.bytes << "' cut at " << c.count;
  }
}

}  // namespace
}  // namespace oxli::protocol
