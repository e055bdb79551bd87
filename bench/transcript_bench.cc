// What a line costs in the transcript once it holds its limit of lines, for
// the candidate widgets and ways of inserting, and what carrying room events
// to the GUI thread costs: one queued call per event against the locked
// batch of RoomEventQueue. Runs on the offscreen platform unless
// QT_QPA_PLATFORM says otherwise.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "protocol/limits.h"
#include "ui/room_events.h"
#include "ui/styled_line.h"
#include "ui/windows/room_event_queue.h"
#include "ui/windows/transcript_view.h"

namespace oxli::ui {
namespace {

StyledLine ChatLine(int number) {
  return {{"somebody: ", colours::kMaroon, true},
          {"a line of chat text of an ordinary length, number " +
               std::to_string(number),
           colours::kWhite, false}};
}

QTextCharFormat Format(const StyledRun& run) {
  QTextCharFormat format;
  format.setFontFamilies({QString::fromLatin1(kTranscriptFont)});
  format.setFontPointSize(kTranscriptFontPoints);
  format.setFontWeight(run.bold ? QFont::Bold : QFont::Normal);
  format.setForeground(
      QColor(run.colour.red, run.colour.green, run.colour.blue));
  return format;
}

// Appends lines to a widget's document the plain way, in one edit block.
template <typename Widget>
void InsertLines(Widget& widget, int first, int count) {
  QTextCursor cursor(widget.document());
  cursor.movePosition(QTextCursor::End);
  cursor.beginEditBlock();
  for (int i = first; i < first + count; ++i) {
    cursor.insertBlock();
    for (const StyledRun& run : ChatLine(i)) {
      cursor.insertText(QString::fromStdString(run.text), Format(run));
    }
  }
  cursor.endEditBlock();
  widget.verticalScrollBar()->setValue(widget.verticalScrollBar()->maximum());
}

template <typename Widget>
std::unique_ptr<Widget> FullWidget() {
  auto widget = std::make_unique<Widget>();
  widget->setReadOnly(true);
  widget->setUndoRedoEnabled(false);
  widget->document()->setMaximumBlockCount(limits::kMaxTranscriptLines);
  widget->resize(353, 217);
  widget->show();
  InsertLines(*widget, 0, limits::kMaxTranscriptLines);
  QApplication::processEvents();
  return widget;
}

// Lines inserted batch lines at a time into a widget that holds its limit.
template <typename Widget>
void BM_WidgetAtLimit(benchmark::State& state) {
  const int batch = static_cast<int>(state.range(0));
  const std::unique_ptr<Widget> widget = FullWidget<Widget>();
  int next = limits::kMaxTranscriptLines;
  for (auto _ : state) {
    InsertLines(*widget, next, batch);
    next += batch;
    QApplication::processEvents();
  }
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK_TEMPLATE(BM_WidgetAtLimit, QTextEdit)->Arg(1)->Arg(100);
BENCHMARK_TEMPLATE(BM_WidgetAtLimit, QPlainTextEdit)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000);

// The transcript as the chat window has it.
void BM_TranscriptViewAtLimit(benchmark::State& state) {
  const int batch = static_cast<int>(state.range(0));
  TranscriptView view(nullptr);
  view.resize(353, 217);
  view.show();
  std::vector<StyledLine> lines;
  for (int i = 0; i < limits::kMaxTranscriptLines; ++i) {
    lines.push_back(ChatLine(i));
  }
  view.AppendLines(lines);
  lines.resize(static_cast<std::size_t>(batch));
  for (auto _ : state) {
    view.AppendLines(lines);
    QApplication::processEvents();
  }
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_TranscriptViewAtLimit)->Arg(1)->Arg(100)->Arg(1000);

constexpr int kEventsPerRound = 100000;

// One queued call across threads for every event.
void BM_QueuedCallPerEvent(benchmark::State& state) {
  QObject target;
  for (auto _ : state) {
    int received = 0;
    std::thread network([&target, &received] {
      for (int i = 0; i < kEventsPerRound; ++i) {
        RoomEvent event{RoomEvent::Kind::kMessage, "a", "x"};
        QMetaObject::invokeMethod(
            &target,
            [&received, event = std::move(event)] {
              benchmark::DoNotOptimize(event.text.data());
              ++received;
            },
            Qt::QueuedConnection);
      }
    });
    while (received < kEventsPerRound) QApplication::processEvents();
    network.join();
  }
  state.SetItemsProcessed(state.iterations() * kEventsPerRound);
}
BENCHMARK(BM_QueuedCallPerEvent)->Unit(benchmark::kMillisecond);

// The locked queue with one posted flush per batch.
void BM_RoomEventQueue(benchmark::State& state) {
  std::size_t received = 0;
  RoomEventQueue queue(
      [&received](std::vector<RoomEvent> batch) { received += batch.size(); });
  host::RoomView& view = queue;
  for (auto _ : state) {
    received = 0;
    std::thread network([&view] {
      for (int i = 0; i < kEventsPerRound; ++i) {
        view.Deliver(host::RoomEvent::Message("a", "x"));
      }
    });
    while (received < kEventsPerRound) QApplication::processEvents();
    network.join();
  }
  state.SetItemsProcessed(state.iterations() * kEventsPerRound);
}
BENCHMARK(BM_RoomEventQueue)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace oxli::ui
