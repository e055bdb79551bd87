/*
 * Checks where FindLineCut cuts a styled line that is longer than a given number of UTF-16 units.
 * The limit runs across all runs together, while the cut names a run and a byte offset inside it,
 * so the two count in different units.
 */
#include "ui/styled_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace oxli::ui {
namespace {

// Colour and weight are the same for every run, as only the text matters to the cut.
StyledLine Line(std::initializer_list<const char*> runs) {
  StyledLine line;
  for (const char* text : runs) line.push_back({text, colours::kWhite, false});
  return line;
}

// Counted in UTF-16 units: one for a character up to U+FFFF, two past it.
TEST(FindLineCutTest, CutsAfterTheUnitsAtACharacterBoundary) {
  const struct {
    const char* name;
    StyledLine line;
    std::size_t max_units;
    // Run index, then byte offset in that run's UTF-8 text. With "ab", "cde" and 4 units, two go
    // to the first run and two to the second, giving {1, 2}. A pair is never split: "a" plus a
    // two-unit character at a limit of 2 cuts after the "a".
    std::optional<LineCut> cut;
  } kCases[] = {
      {"fits exactly", Line({"ab", "cd"}), 4, std::nullopt},
      {"empty", Line({}), 0, std::nullopt},
      {"one over, in the last run", Line({"ab", "cde"}), 4, LineCut{1, 2}},
      {"at the start of a run", Line({"abcd", "e"}), 4, LineCut{1, 0}},
      {"inside the first run", Line({"abcdef", "gh"}), 3, LineCut{0, 3}},
      {"two-byte characters", Line({"\xC3\xA9\xC3\xA9\xC3\xA9"}), 2,
       LineCut{0, 4}},
      {"three-byte characters are one unit", Line({"\xE2\x80\xA6x"}), 1,
       LineCut{0, 3}},
      {"a character past U+FFFF takes two", Line({"a\xF0\x9F\x98\x80"}), 2,
       LineCut{0, 1}},
      {"and fits in two", Line({"a\xF0\x9F\x98\x80"}), 3, std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::optional<LineCut> cut = FindLineCut(c.line, c.max_units);
    EXPECT_EQ(cut, c.cut);
  }
}

}  // namespace
}  // namespace oxli::ui
