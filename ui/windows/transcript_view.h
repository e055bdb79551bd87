#ifndef OXLI_UI_WINDOWS_TRANSCRIPT_VIEW_H_
#define OXLI_UI_WINDOWS_TRANSCRIPT_VIEW_H_

#include <QPlainTextEdit>
#include <vector>

#include "ui/styled_line.h"

namespace oxli::ui {

// The transcript: read-only, white on black, each line one block of styled
// runs inserted as plain text with a character format, so what a client
// typed shows as typed, tags included. Keeps only the newest
// limits::kMaxTranscriptLines lines, each cut after
// limits::kMaxShownLineUnits with an ellipsis, and the view follows the
// newest one.
//
// A QPlainTextEdit with a block limit, filled a batch at a time inside one
// edit block: bench/transcript_bench.cc measures the alternatives.
class TranscriptView : public QPlainTextEdit, public TranscriptSink {
 public:
  explicit TranscriptView(QWidget* parent);

  // All lines in one edit, then the view moves to the end.
  void AppendLines(const std::vector<StyledLine>& lines);

  void AppendLine(StyledLine line) override;

 private:
  bool has_lines_ = false;
};

}  // namespace oxli::ui

#endif  // OXLI_UI_WINDOWS_TRANSCRIPT_VIEW_H_
