/*
 * Joins a styled line into plain text and finds where a line too long in UTF-16 units is cut.
 */
#include "ui/styled_line.h"

namespace oxli::ui {

std::string PlainText(const StyledLine& line) {
  std::string text;
  for (const StyledRun& run : line) text += run.text;
  return text;
}

std::optional<LineCut> FindLineCut(const StyledLine& line,
                                   std::size_t max_units) {
  std::size_t units = 0;
  for (std::size_t run = 0; run < line.size(); ++run) {
    const std::string& text = line[run].text;
    for (std::size_t byte = 0; byte < text.size();) {
      // Text here is UTF-8; a character past U+FFFF takes two units.
      const auto lead = static_cast<unsigned char>(text[byte]);
      // The first byte gives the character's length, which needs valid UTF-8: a stray continuation
      // byte would count as two bytes.
      const std::size_t size = lead < 0x80   ? 1
                               : lead < 0xE0 ? 2
                               : lead < 0xF0 ? 3
                                             : 4;
      const std::size_t character_units = size == 4 ? 2 : 1;
      // With max_units 3, "ab" and then a four-byte character would need 4 units, so the cut is at
      // byte 2.
      if (units + character_units > max_units) return LineCut{run, byte};
      units += character_units;
      byte += size;
    }
  }
  return std::nullopt;
}

}  // namespace oxli::ui
