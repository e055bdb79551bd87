#include "ui/styled_line.h"

namespace oxli::ui {

std::string PlainText(const StyledLine& line) {
  std::string text;
  for (const StyledRun& run : line) text += run.text;
  return text;
}

}  // namespace oxli::ui
