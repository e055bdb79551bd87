/*
 * The tests cover two questions about a user name: whether it may be used at all, and which other
 * names it would be confused with. The first is a yes or no on the decoded characters. The second
 * maps a name to a key, and two names count as the same when their keys are equal. The tests
 * mostly compare keys with each other and not with fixed text, so the folded form may change as
 * long as equal and different names stay so. Long names are folded only up to kKeyedCharacters.
 */
#include "protocol/name_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace oxli::protocol {
namespace {

// Two separate rules refuse a name. Control characters, line separators and direction controls are
// refused wherever they stand, even among letters. Blank or invisible characters are refused only
// if nothing else is there: "  ada " passes and "   " does not, and a zero-width joiner passes
// between two emoji. The empty name is an exception and stays allowed.
TEST(IsInvalidNameTest, RefusesNamesThatForgeLinesOrShowNothing) {
  const struct {
    const char* name;
    std::string bytes;
    bool invalid;
  } kCases[] = {
      {"plain", "ada", false},
      {"empty stays allowed", "", false},
      {"utf-8 letters", "Zoë 李", false},
      {"windows-1252 letters", "Zo\xEB", false},
      {"inner space", "ada lovelace", false},
      {"surrounding spaces with a letter", "  ada ", false},
      {"zero-width joiner inside an emoji", "\U0001F469\u200D\U0001F4BB",
       false},
      {"a lone combining mark shows", "\u0301", false},
      {"crlf forges list entries", "eve\r\nhost\r\nadmin", true},
      {"lf", "eve\nhost", true},
      {"cr", "eve\r", true},
      {"tab", "a\tb", true},
      {"nul", std::string("a\0b", 3), true},
      {"escape", "a\x1B[31mb", true},
      {"delete", "a\x7F", true},
      {"utf-8 c1 next line", "a\u0085b", true},
      {"windows-1252 unassigned byte reads as c1", "a\x81", true},
      {"line separator", "a\u2028b", true},
      {"paragraph separator", "a\u2029b", true},
      {"right-to-left override", "evil\u202Etxt.exe", true},
      {"left-to-right embedding", "\u202Aada", true},
      {"pop directional formatting", "ada\u202C", true},
      {"first strong isolate", "\u2068ada", true},
      {"pop directional isolate", "ada\u2069", true},
      {"one space", " ", true},
      {"spaces", "   ", true},
      {"no-break space", "\u00A0", true},
      {"ideographic space", "\u3000", true},
      {"zero-width space", "\u200B", true},
      {"zero-width spaces and joiners", "\u200B\u200C\u200D\u2060", true},
      {"soft hyphen", "\u00AD", true},
      {"byte order mark", "\uFEFF", true},
      {"hangul filler", "\u3164", true},
      {"braille blank", "\u2800\u2800", true},
      {"variation selector", "\uFE0F", true},
      {"windows-1252 no-break space", "\xA0", true},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(IsInvalidName(c.bytes), c.invalid) << c.name;
  }
}

// Several foldings have to work together. The Cherokee letter resembles a capital A, so it meets
// "a" only when case is folded too. The space, no-break space and space between "ada" and
// "lovelace" shrink to one blank, and outer blanks vanish. Here ß does expand to ss, unlike in
// EqualIgnoringCase.
TEST(NameKeyTest, NamesThatLookAlikeShareAKey) {
  const struct {
    const char* name;
    std::string a;
    std::string b;
  } kCases[] = {
      {"case", "host", "HOST"},
      {"mixed case", "Ada", "aDA"},
      {"zero-width space", "host", "ho\u200Bst"},
      {"cyrillic o", "host", "h\u043Est"},
      {"all cyrillic look-alikes", "pace", "\u0440\u0430\u0441\u0435"},
      {"greek capital omicron", "HOST", "H\u039FST"},
      {"fullwidth", "host", "\uFF48\uFF4F\uFF53\uFF54"},
      {"fullwidth capitals", "host", "\uFF28\uFF2F\uFF33\uFF34"},
      {"ligature", "fin", "\uFB01n"},
      {"mathematical bold", "ada", "\U0001D41A\U0001D41D\U0001D41A"},
      {"composed and decomposed", "Zo\u00EB", "Zoe\u0308"},
      {"windows-1252 and utf-8", "Zo\xEB", "Zo\u00EB"},
      {"digit one and small l", "a1ice", "alice"},
      {"rn and m", "rnike", "mike"},
      {"sharp s", "stra\u00DFe", "STRASSE"},
      {"trailing blank", "ada", "ada "},
      {"leading blanks", "ada", "  ada"},
      {"inner runs of blanks", "ada lovelace", "ada \u00A0 lovelace"},
      {"soft hyphen", "ada", "a\u00ADda"},
      {"cherokee capital that looks like a", "a", "\u13AA"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(NameKey(c.a), NameKey(c.b)) << c.name;
  }
}

// Folding must not go too far, or a free name would be treated as taken. Inner blanks shrink but
// do not vanish, and an accent still separates ë from e.
TEST(NameKeyTest, NamesThatLookDifferentKeepDifferentKeys) {
  const struct {
    const char* name;
    std::string a;
    std::string b;
  } kCases[] = {
      {"other letter", "ada", "adb"},
      {"inner blank", "adalovelace", "ada lovelace"},
      {"accent", "Zoe", "Zo\u00EB"},
      {"other script", "ada", "\u674E"},
      {"longer", "ada", "adaa"},
      {"empty and a letter", "", "a"},
  };
  for (const auto& c : kCases) {
    EXPECT_NE(NameKey(c.a), NameKey(c.b)) << c.name;
  }
}

TEST(NameKeyTest, FoldsTheHeadOfALongNameAndKeepsItsTail) {
  // The head fills the folded part exactly, so the one character appended below is the first of
  // the tail.
  const std::string head(kKeyedCharacters, 'a');
  const std::string upper_head(kKeyedCharacters, 'A');
  // The tail tells long names apart, so they are never one by mistake.
  EXPECT_NE(NameKey(head + "x"), NameKey(head + "y"));
  // The heads differ only in case and fold to the same text, and the tails are equal byte for
  // byte, so the keys match.
  EXPECT_EQ(NameKey(head + "x"), NameKey(upper_head + "x"));
  // Past the head, case is kept: folding stops where the key is bounded.
  EXPECT_NE(NameKey(head + "x"), NameKey(head + "X"));
  // A name as long as a message may be still gives a key, whole.
  const std::string longest(65532, 'b');
  // The key is the folded head, one separating byte and the untouched tail. A 'b' folds to one
  // byte, so the tail starts at kKeyedCharacters + 1 in the key and at kKeyedCharacters in the
  // name.
  EXPECT_EQ(NameKey(longest).substr(kKeyedCharacters + 1),
            longest.substr(kKeyedCharacters));
  // A multi-byte character is never cut in two at the head's end.
  const std::string accented =
      std::string(kKeyedCharacters - 1, 'a') + "\u00E9\u00E9";
  // The first é is the last character of the head, but its second byte lies past kKeyedCharacters
  // bytes, so a cut by bytes would split it. The tail is found by searching for the 0x02
  // separator, because an accented letter may take a different number of bytes once folded.
  EXPECT_EQ(NameKey(accented).substr(NameKey(accented).find('\x02') + 1),
            "\u00E9");
}

}  // namespace
}  // namespace oxli::protocol
