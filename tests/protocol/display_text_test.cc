#include "protocol/display_text.h"

#include <gtest/gtest.h>

#include <string>

namespace oxli::protocol {
namespace {

TEST(ToDisplayTextTest, ValidUtf8IsKeptAndAnythingElseReadsAsWindows1252) {
  const struct {
    const char* name;
    std::string bytes;
    std::string shown;  // UTF-8
  } kCases[] = {
      {"ascii", "hello", "hello"},
      {"empty", "", ""},
      {"utf8 two to four bytes", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93 \xF0\x9F\x98\x80",
       "Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93 \xF0\x9F\x98\x80"},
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
      {"framing bytes", "a\x02" "b\x04", "a b "},
      {"nul", std::string("a\0b", 3), "a b"},
      {"utf8 next line", "a\xC2\x85" "b", "a b"},
      {"utf8 line and paragraph separators", "a\xE2\x80\xA8" "b\xE2\x80\xA9",
       "a b "},
      {"no-break space stays", "a\xC2\xA0" "b", "a\xC2\xA0" "b"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ToDisplayText(c.bytes), c.shown) << c.name;
  }
}

TEST(DecodeTextTest, GivesTheCharactersOfEitherEncoding) {
  EXPECT_EQ(DecodeText("caf\xC3\xA9"), U"caf\u00E9");
  EXPECT_EQ(DecodeText("caf\xE9"), U"caf\u00E9");
  EXPECT_EQ(DecodeText("\x9F\r"), U"\u0178\r");
}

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
      {"\xC3\x84rger", "\xC3\xA4RGER", true},          // Ärger, äRGER
      {"\xCE\xA3\xCE\xBF\xCF\x86", "\xCF\x83\xCE\xBF\xCF\x86", true},  // Σοφ
      {"\xD0\x9F\xD0\xA0\xD0\x98", "\xD0\xBF\xD1\x80\xD0\xB8", true},  // ПРИ
      {"\xC3\x84" "a", "\xC3\xA5" "a", false},         // Ä against å
      {"stra\xC3\x9F" "e", "STRASSE", false},         // no expansion
      {"\xC4rger", "\xC3\xA4rger", true},             // 1252 Ä, UTF-8 ä
      {"A\r", "a\n", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(EqualIgnoringCase(c.a, c.b), c.equal)
        << "'" << c.a << "' against '" << c.b << "'";
    EXPECT_EQ(EqualIgnoringCase(c.b, c.a), c.equal)
        << "'" << c.b << "' against '" << c.a << "'";
  }
}

}  // namespace
}  // namespace oxli::protocol
