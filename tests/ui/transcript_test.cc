/*
 * Feeds room events and ready-made styled lines into a real TranscriptView and reads the result
 * back from its QTextDocument. One table-driven test goes through AddTranscriptLine and compares
 * text, colour, weight and font run by run; the others append lines directly. They cover the line
 * limit, scrolling to the end, dropping the selection and refusing keyboard input. Lines are
 * expected as one text block each, so block counts stand for line counts.
 */
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextFragment>
#include <string>
#include <vector>

#include "protocol/limits.h"
#include "tests/ui/window_test_support.h"
#include "ui/mod_general.h"
#include "ui/room_events.h"
#include "ui/windows/transcript_view.h"

namespace oxli::ui {
namespace {

// One stretch of text in a single style, as a fragment of the document should show it.
struct Run {
  QString text;
  QColor colour;
  bool bold;
};
using Runs = std::vector<Run>;

// Written out as numbers instead of being taken from colours::, so a changed colour there fails
// these tests.
const QColor kGreen(0, 128, 0);
const QColor kNavy(0, 0, 128);
const QColor kMaroon(128, 0, 0);
const QColor kGrey(128, 128, 128);
const QColor kWhite(255, 255, 255);

// Qt joins neighbouring text of the same format into one fragment, so the fragments match the
// styled runs as long as adjacent runs differ in style.
std::vector<QTextFragment> Fragments(const QTextBlock& block) {
  std::vector<QTextFragment> fragments;
  for (auto it = block.begin(); !it.atEnd(); ++it) {
    fragments.push_back(it.fragment());
  }
  return fragments;
}

std::vector<StyledLine> NumberedLines(int first, int count) {
  std::vector<StyledLine> lines;
  for (int i = first; i < first + count; ++i) {
    lines.push_back({{"line " + std::to_string(i), colours::kWhite, false}});
  }
  return lines;
}

}  // namespace
}  // namespace oxli::ui

// Lets both types travel through QTest::addColumn and QFETCH. The macro has to stand outside a
// namespace and ahead of that use, which is why oxli::ui is closed and reopened around it.
Q_DECLARE_METATYPE(oxli::ui::RoomEvent)
Q_DECLARE_METATYPE(oxli::ui::Runs)

namespace oxli::ui {

class TranscriptTest : public QObject {
  Q_OBJECT

 private slots:
  // Each kind's runs are checked case by case in the text layer's tests;
  // here a line of each kind, and the texts a widget could mistake, reach
  // the widget in their font, colours and weight.
  void eachKindOfLineShouldBeStyledRuns_data() {
    using Kind = RoomEvent::Kind;
    QTest::addColumn<RoomEvent>("event");
    QTest::addColumn<Runs>("expected");
    QTest::newRow("connect notice")
        << RoomEvent{Kind::kConnected, {}, "10.1.2.3"}
        << Runs{{"> 10.1.2.3 connected!", kNavy, false}};
    QTest::newRow("join of another")
        << RoomEvent{Kind::kJoined, "alice", {}}
        << Runs{{"alice ", kMaroon, true},
                {"has joined the room.", kGreen, false}};
    // The host's nickname is set to "Host", so "HOST" must count as the same name and be drawn
    // navy, not maroon.
    QTest::newRow("leave under the host's name in capitals")
        << RoomEvent{Kind::kLeft, "HOST", {}}
        << Runs{{"HOST ", kNavy, true}, {"has left the room.", kGrey, false}};
    QTest::newRow("message from another")
        << RoomEvent{Kind::kMessage, "bob", "hello there"}
        << Runs{{"bob: ", kMaroon, true}, {"hello there", kWhite, false}};
    QTest::newRow("markup shows as typed")
        << RoomEvent{Kind::kMessage, "<i>eve</i>", "<b>bold?</b> &amp;"}
        << Runs{{"<i>eve</i>: ", kMaroon, true},
                {"<b>bold?</b> &amp;", kWhite, false}};
    // Each control character becomes one space, so "\r\n" leaves two between "a" and "Host:".
    QTest::newRow("line breaks cannot start a line of their own")
        << RoomEvent{Kind::kMessage, "mal\nlory", "a\r\nHost: fake"}
        << Runs{{"mal lory: ", kMaroon, true},
                {"a  Host: fake", kWhite, false}};
    // The limit counts the name too: "bob: " takes 5 units, which leaves kMaxShownLineUnits - 5
    // for the x's. The ellipsis comes on top, making the line one unit longer than the limit.
    QTest::newRow("a very long line is cut and ends in an ellipsis")
        << RoomEvent{Kind::kMessage, "bob",
                     std::string(limits::kMaxShownLineUnits + 100, 'x')}
        << Runs{{"bob: ", kMaroon, true},
                {QString(static_cast<qsizetype>(limits::kMaxShownLineUnits - 5),
                         'x') +
                     QChar(0x2026),
                 kWhite, false}};
    // A run without text leaves no fragment, so the name is the sole one expected.
    QTest::newRow("empty text still gets its line")
        << RoomEvent{Kind::kMessage, "bob", ""}
        << Runs{{"bob: ", kMaroon, true}};
  }

  void eachKindOfLineShouldBeStyledRuns() {
    QFETCH(RoomEvent, event);
    QFETCH(Runs, expected);
    ModGeneral general;
    general.SetMyNickname("Host");
    TranscriptView transcript(nullptr);

    QVERIFY(AddTranscriptLine(event, general, transcript));

    // An empty document already has one block, so the first line must fill that block instead of
    // adding a second.
    QCOMPARE(transcript.document()->blockCount(), 1);
    const std::vector<QTextFragment> fragments =
        Fragments(transcript.document()->firstBlock());
    // A failed QCOMPARE returns from the test, which keeps expected[i] in range in the loop below.
    QCOMPARE(fragments.size(), expected.size());
    for (std::size_t i = 0; i < fragments.size(); ++i) {
      const QTextCharFormat format = fragments[i].charFormat();
      QCOMPARE(fragments[i].text(), expected[i].text);
      QCOMPARE(format.foreground().color(), expected[i].colour);
      QCOMPARE(format.fontWeight() == QFont::Bold, expected[i].bold);
      QCOMPARE(format.fontFamilies().toStringList(), QStringList{"Tahoma"});
      QCOMPARE(format.fontPointSize(), 9.0);
      QVERIFY(!format.fontItalic());
      QVERIFY(!format.fontUnderline());
    }
  }

  void linesShouldFollowEachOtherAsBlocks() {
    TranscriptView transcript(nullptr);
    transcript.AppendLines(NumberedLines(0, 2));
    transcript.AppendLine({{"line 2", colours::kGreen, false}});
    QCOMPARE(testing::TranscriptLines(transcript),
             (QStringList{"line 0", "line 1", "line 2"}));
  }

  void onlyTheNewestLinesShouldBeKept_data() {
    QTest::addColumn<int>("batches");
    QTest::addColumn<int>("batch_size");
    // 201 batches of 50 make 10050 lines. Both rows must total at least kMaxTranscriptLines, so
    // raising that limit beyond 10050 means raising the rows as well.
    QTest::newRow("many small batches") << 201 << 50;
    QTest::newRow("one batch larger than the limit") << 1 << 12000;
  }

  void onlyTheNewestLinesShouldBeKept() {
    QFETCH(int, batches);
    QFETCH(int, batch_size);
    TranscriptView transcript(nullptr);
    for (int i = 0; i < batches; ++i) {
      transcript.AppendLines(NumberedLines(i * batch_size, batch_size));
    }
    const int total = batches * batch_size;
    const QTextDocument& document = *transcript.document();
    QCOMPARE(document.blockCount(), limits::kMaxTranscriptLines);
    // The kept numbers run from total minus the limit up to total - 1, which is exactly the
    // limit's worth of lines.
    QCOMPARE(document.firstBlock().text(),
             QString("line %1").arg(total - limits::kMaxTranscriptLines));
    QCOMPARE(document.lastBlock().text(), QString("line %1").arg(total - 1));
  }

  void appendingShouldMoveTheViewToTheEndAndDropTheSelection() {
    TranscriptView transcript(nullptr);
    transcript.resize(300, 120);
    transcript.show();
    QVERIFY(QTest::qWaitForWindowExposed(&transcript));
    transcript.AppendLines(NumberedLines(0, 200));
    // Starts from the opposite state, scrolled to the top with everything selected, so that the
    // append has both to undo.
    transcript.verticalScrollBar()->setValue(0);
    transcript.selectAll();

    transcript.AppendLine({{"newest", colours::kWhite, false}});

    const QScrollBar& scroll = *transcript.verticalScrollBar();
    // Without this the next check would pass trivially, at 0 of 0, if the lines all fitted in the
    // window.
    QVERIFY(scroll.maximum() > 0);
    QCOMPARE(scroll.value(), scroll.maximum());
    QVERIFY(!transcript.textCursor().hasSelection());
    QVERIFY(transcript.textCursor().atEnd());
  }

  void theHostShouldNotBeAbleToEditIt() {
    TranscriptView transcript(nullptr);
    transcript.AppendLine({{"kept", colours::kWhite, false}});
    transcript.show();
    QVERIFY(QTest::qWaitForWindowExposed(&transcript));
    QTest::keyClicks(&transcript, "typed");
    QTest::keyClick(&transcript, Qt::Key_Backspace);
    QCOMPARE(testing::TranscriptLines(transcript), QStringList{"kept"});
    QCOMPARE(transcript.palette().color(QPalette::Base), QColor(Qt::black));
  }
};

}  // namespace oxli::ui

QTEST_MAIN(oxli::ui::TranscriptTest)
#include "transcript_test.moc"
