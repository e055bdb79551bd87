/*
 * Appends batches of styled lines to a bounded, read-only text view. AppendLines skips lines that
 * could not survive the block limit, inserts the others through one cursor in a single edit, and
 * then scrolls down. AppendLine is a batch of one.
 */
#include "ui/windows/transcript_view.h"

#include <QColor>
#include <QFont>
#include <QScrollBar>
#include <QString>
#include <QTextCharFormat>
#include <QTextCursor>
#include <algorithm>
#include <optional>

#include "protocol/limits.h"
#include "ui/windows/window_style.h"

namespace oxli::ui {
namespace {

QTextCharFormat RunFormat(const StyledRun& run) {
  QTextCharFormat format;
  format.setFontFamilies({QString::fromLatin1(kTranscriptFont)});
  format.setFontPointSize(kTranscriptFontPoints);
  format.setFontWeight(run.bold ? QFont::Bold : QFont::Normal);
  format.setFontItalic(false);
  format.setFontUnderline(false);
  format.setForeground(
      QColor(run.colour.red, run.colour.green, run.colour.blue));
  return format;
}

}  // namespace

TranscriptView::TranscriptView(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setTabChangesFocus(true);
  // An undo history would keep growing with text the block limit has already dropped.
  setUndoRedoEnabled(false);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  document()->setMaximumBlockCount(limits::kMaxTranscriptLines);
  SetBoxColours(*this, Qt::black, Qt::white);
}

void TranscriptView::AppendLines(const std::vector<StyledLine>& lines) {
  if (lines.empty()) return;
  // Lines the block limit would drop at once are not inserted at all.
  const std::size_t kept = std::min<std::size_t>(
      lines.size(), static_cast<std::size_t>(limits::kMaxTranscriptLines));
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::End);
  cursor.beginEditBlock();
  // Starts at the newest kept lines: were the limit 100, a batch of 130 would begin at index 30.
  for (auto line = lines.end() - static_cast<std::ptrdiff_t>(kept);
       line != lines.end(); ++line) {
    // An empty document already has one block, which the first line fills; inserting a block there
    // would leave a blank line on top.
    if (has_lines_) cursor.insertBlock();
    has_lines_ = true;
    const std::optional<LineCut> cut =
        FindLineCut(*line, limits::kMaxShownLineUnits);
    // Runs after the cut are left out: a cut in run 2 of a five-run line gives 3, so runs 0 and 1
    // go in whole and run 2 shortened.
    const std::size_t runs = cut ? cut->run + 1 : line->size();
    for (std::size_t i = 0; i < runs; ++i) {
      const StyledRun& run = (*line)[i];
      if (cut && i == cut->run) {
        cursor.insertText(
            QString::fromUtf8(run.text.data(),
                              static_cast<qsizetype>(cut->bytes)) +
                QChar(0x2026),
            RunFormat(run));
      } else {
        cursor.insertText(QString::fromStdString(run.text), RunFormat(run));
      }
    }
  }
  cursor.endEditBlock();

  // As a change of the transcript moves its insertion point to the end, the
  // host's own selection goes and the view follows the newest line.
  moveCursor(QTextCursor::End);
  verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void TranscriptView::AppendLine(StyledLine line) {
  AppendLines({std::move(line)});
}

}  // namespace oxli::ui
