#ifndef OXLI_TESTS_UI_TEXT_TRANSCRIPT_SINK_RECORDER_H_
#define OXLI_TESTS_UI_TEXT_TRANSCRIPT_SINK_RECORDER_H_

#include <ostream>
#include <vector>

#include "ui/styled_line.h"

namespace oxli::ui {

// Readable failure messages for runs.
inline void PrintTo(const StyledRun& run, std::ostream* out) {
  *out << "{\"" << run.text << "\", rgb(" << int{run.colour.red} << ", "
       << int{run.colour.green} << ", " << int{run.colour.blue} << ")"
       << (run.bold ? ", bold" : "") << "}";
}

}  // namespace oxli::ui

namespace oxli::testing {

// Keeps every line appended to it.
class TranscriptSinkRecorder final : public ui::TranscriptSink {
 public:
  void AppendLine(ui::StyledLine line) override {
    lines.push_back(std::move(line));
  }

  std::vector<ui::StyledLine> lines;
};

}  // namespace oxli::testing

#endif  // OXLI_TESTS_UI_TEXT_TRANSCRIPT_SINK_RECORDER_H_
