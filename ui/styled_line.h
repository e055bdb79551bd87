#ifndef OXLI_UI_STYLED_LINE_H_
#define OXLI_UI_STYLED_LINE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace oxli::ui {

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

namespace colours {
inline constexpr Rgb kGreen{0, 128, 0};
inline constexpr Rgb kNavy{0, 0, 128};
inline constexpr Rgb kMaroon{128, 0, 0};
inline constexpr Rgb kGrey{128, 128, 128};
inline constexpr Rgb kWhite{255, 255, 255};
}  // namespace colours

// Every run of the transcript is drawn in this font; bold and colour vary.
inline constexpr const char* kTranscriptFont = "Tahoma";
inline constexpr int kTranscriptFontPoints = 9;

// One run of a transcript line: UTF-8 text ready for the screen.
struct StyledRun {
  std::string text;
  Rgb colour;
  bool bold = false;
  friend bool operator==(const StyledRun&, const StyledRun&) = default;
};

// One transcript line, without its line end.
using StyledLine = std::vector<StyledRun>;

// The line as plain text, for the console.
std::string PlainText(const StyledLine& line);

// Where a line longer than max_units UTF-16 code units is cut for the screen:
// runs before `run` stay whole, `bytes` bytes of that one stay (never part
// of a character), the rest goes.
struct LineCut {
  std::size_t run = 0;
  std::size_t bytes = 0;
  friend bool operator==(const LineCut&, const LineCut&) = default;
};
// nullopt when the line fits.
std::optional<LineCut> FindLineCut(const StyledLine& line,
                                   std::size_t max_units);

// Where transcript lines go: the chat window's transcript or the console.
class TranscriptSink {
 public:
  virtual ~TranscriptSink() = default;
  virtual void AppendLine(StyledLine line) = 0;
};

}  // namespace oxli::ui

#endif  // OXLI_UI_STYLED_LINE_H_
