// The client's windows against a host played by the test, byte for byte:
// the extension's history and times, resuming, a kick, a ban and a refused
// name, and a host without the extension.
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "tests/support/scripted_host.h"
#include "tests/support/wire_notation.h"
#include "tests/ui/window_test_support.h"
#include "ui/timestamp.h"
#include "ui/windows/client_windows.h"

namespace oxli::ui {

using testing::Find;
using testing::Wire;

// The first pause also shows up in the transcript as "Reconnecting in 20 ms.", so a change here
// must be made in the expected lines too.
constexpr client::ClientTiming kQuickTiming{
    .first_pause = std::chrono::milliseconds(20),
    .longest_pause = std::chrono::milliseconds(80),
    .connect_timeout = std::chrono::milliseconds(500),
};

// The 8071 in the offer comes back when the client rejoins: it then asks for "8071." and the
// number of the last event it has seen, as in "8071.42".
const std::string kOffer = "OXL|1|8071|seq time history bye#";

// The host's clock for events from 41 on, a minute apart.
std::uint64_t HostMs(int seq) {
  // In milliseconds since the epoch: event 41 is at 1766354400000, event 42 at 1766354460000.
  return 1766354400000 + static_cast<std::uint64_t>(seq - 41) * 60000;
}

// The time the window puts in front of event seq's line.
QString Shown(int seq) {
  // Goes through the same local time zone as the machine running the test, so no fixed hour is
  // expected. The space at the end belongs to the time's own run of text, which one test compares
  // whole.
  return QString::fromStdString(
      LocalHourMinute(std::chrono::system_clock::time_point(
          std::chrono::milliseconds(static_cast<std::int64_t>(HostMs(seq))))) +
      " ");
}

// The event must bring its own closing '#'. Numbered(42, "ENT|ada#") gives
// "SEQ|42|1766354460000#ENT|ada#": the number and time travel as a message of their own, just
// before the event they describe.
std::string Numbered(int seq, const std::string& event) {
  return "SEQ|" + std::to_string(seq) + "|" + std::to_string(HostMs(seq)) +
         "#" + event;
}

// Each test function gets a new host and new windows from init(). A test joins through the join
// window, takes the host's end of the connection from JoinAs, sends the host's words on it by hand
// and then waits for the windows to show the result.
class ClientExtensionTest : public QObject {
  Q_OBJECT

 private:
  FrmJoin& join() { return windows_->join(); }
  FrmClientChat& chat() { return windows_->chat(); }
  QLineEdit& box(const char* name) { return *Find<QLineEdit>(join(), name); }
  QPushButton& button(const char* name) {
    return *Find<QPushButton>(chat(), name);
  }
  QStringList Lines() {
    return testing::TranscriptLines(*Find<QPlainTextEdit>(chat(), "rtbChat"));
  }
  QString LastLine() {
    const QStringList lines = Lines();
    return lines.isEmpty() ? QString() : lines.last();
  }
  QString Where() const { return QString::fromStdString(host_->where()); }

  // Joins through the join window as nickname; the host's side of it.
  std::unique_ptr<testing::LoopbackClient> JoinAs(const QString& nickname) {
    // Setting all three boxes overwrites whatever an earlier join left there, so this also serves
    // for a second try in the same window.
    box("txtServer").setText(QStringLiteral("127.0.0.1"));
    box("txtPort").setText(QString::number(host_->destination().port));
    box("txtNickname").setText(nickname);
    QTest::keyClick(&box("txtNickname"), Qt::Key_Return);
    return host_->AcceptJoin(nickname.toStdString());
  }

 private slots:
  void initTestCase() {
    // Settings of this run's own, as the other windows' tests keep theirs.
    QVERIFY(settings_.isValid());
    // Has to come before the first ClientWindows is built: QSettings objects that already exist
    // keep their old path.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       settings_.path());
  }
  void init() {
    recorder_ = testing::SeamRecorder();
    host_ = std::make_unique<testing::ScriptedHost>();
    windows_ = std::make_unique<ClientWindows>(recorder_.seams(), kQuickTiming);
    join().show();
    QVERIFY(QTest::qWaitForWindowExposed(&join()));
  }
  void cleanup() {
    // The windows go before the host, so the client is gone by then and does not take the host's
    // end for a lost connection to be retried.
    windows_.reset();
    host_.reset();
  }

  // Two connections in a row. The first brings event 41 as history and 42 live; the second resumes
  // after 42 and is sent 42 once more, which must not be shown again.
  void historyAndWhatWasMissedShouldShowOnceWithTheirTimes() {
    std::unique_ptr<testing::LoopbackClient> side = JoinAs("ada");
    QVERIFY(side != nullptr);
    // HIS|1 announces one earlier event and NOW ends the history, so 41 stands under the divider
    // and 42 is live. The user list at the end adds no line to the transcript.
    side->Send(Wire(kOffer + "HIS|1#" + Numbered(41, "MSG|bob|hi#") + "NOW#" +
                    Numbered(42, "ENT|ada#") + "LST|host\r\nbob\r\nada#"));
    const QString connected = "> Connected to " + Where() + ".";
    QTRY_COMPARE(
        Lines(),
        (QStringList{connected, "-- Earlier messages --", Shown(41) + "bob: hi",
                     Shown(42) + "ada has joined the room."}));
    // The time in a quieter colour than the line.
    const QTextBlock line = Find<QPlainTextEdit>(chat(), "rtbChat")
                                ->document()
                                ->findBlockByNumber(2);
    // Block 2 is event 41's line, after the connected line and the divider. Its first fragment is
    // the time alone because the time has a character format of its own.
    const QTextFragment time = line.begin().fragment();
    QCOMPARE(time.text(), Shown(41));
    QCOMPARE(time.charFormat().foreground().color(), QColor(128, 128, 128));

    // Closing the host's side makes the client rejoin by itself; nothing is clicked. It must name
    // 42, the last event it got, or AcceptJoin's expectation is not met.
    side->Close();
    side = host_->AcceptJoin("ada", "8071.42");
    QVERIFY(side != nullptr);
    // HIS|3 covers 42, 43 and 44, and 42 is the overlap. The four old lines plus disconnected,
    // reconnecting, connected, 43, 44 and 45 make ten; showing 42 twice would make eleven. A
    // resumed history gets no second divider.
    side->Send(Wire(kOffer + "HIS|3#" + Numbered(42, "ENT|ada#") +
                    Numbered(43, "LEA|ada#") + Numbered(44, "MSG|bob|back?#") +
                    "NOW#" + Numbered(45, "ENT|ada#") +
                    "LST|host\r\nbob\r\nada#"));
    QTRY_COMPARE(Lines().size(), 10);
    QCOMPARE(Lines().mid(4),
             (QStringList{"> Disconnected from " + Where() +
                              ": the host closed the connection.",
                          "> Reconnecting in 20 ms.", connected,
                          Shown(43) + "ada has left the room.",
                          Shown(44) + "bob: back?",
                          Shown(45) + "ada has joined the room."}));
  }

  // Without the offer no event has a number or time, so the lines carry neither a time nor a
  // divider, and a message sent before the client's own join is shown like the others.
  void aPlainHostShouldBeShownAsToday() {
    std::unique_ptr<testing::LoopbackClient> side = JoinAs("ada");
    QVERIFY(side != nullptr);
    side->Send(Wire("MSG|bob|early#ENT|ada#LST|host\r\nbob\r\nada#"));
    QTRY_COMPARE(Lines(),
                 (QStringList{"> Connected to " + Where() + ".", "bob: early",
                              "ada has joined the room."}));
    const QListWidget& users = *Find<QListWidget>(chat(), "lstUsers");
    // The host sends ada last, yet she stands first: the window sorts the list.
    QTRY_COMPARE(users.count(), 3);
    QCOMPARE(users.item(0)->text(), QString("ada"));
  }

  // The banned row has no text after its '|', so its line must end in a full stop straight after
  // the address, with no colon. WHERE stands for the host's address, which is not known until
  // init() has run.
  void aKickOrABanShouldStopTheRejoining_data() {
    QTest::addColumn<QString>("bye");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("join_again");
    QTest::newRow("kicked") << "kicked|You were kicked."
                            << "> Kicked from WHERE: You were kicked." << true;
    QTest::newRow("banned") << "banned|"
                            << "> Banned from WHERE." << false;
  }

  // The wait for a further attempt is 400 ms, five times the longest pause of 80 ms, so a client
  // that still retried would be caught.
  void aKickOrABanShouldStopTheRejoining() {
    QFETCH(QString, bye);
    QFETCH(QString, line);
    QFETCH(bool, join_again);
    std::unique_ptr<testing::LoopbackClient> side = JoinAs("ada");
    QVERIFY(side != nullptr);
    side->Send(Wire(kOffer + "HIS|0#NOW#" + Numbered(41, "ENT|ada#") +
                    "LST|host\r\nada#BYE|" + bye.toStdString() + "#"));
    // QTRY_COMPARE evaluates its arguments repeatedly and replace() changes line itself. That does
    // no harm: after the first round there is no WHERE left to replace.
    QTRY_COMPARE(LastLine(), line.replace("WHERE", Where()));
    QCOMPARE(button("cmdJoinAgain").isVisible(), join_again);
    QCOMPARE(button("cmdSend").isVisible(), !join_again);
    // No attempt follows, in many times the pause before one.
    QVERIFY(host_->Accept(std::chrono::milliseconds(400)) == nullptr);
    if (!join_again) return;

    QTest::mouseClick(&button("cmdJoinAgain"), Qt::LeftButton);
    // Joining again by hand resumes as an automatic rejoin does: 41 was the last event before the
    // kick.
    side = host_->AcceptJoin("ada", "8071.41");
    QVERIFY(side != nullptr);
    QTRY_VERIFY(button("cmdSend").isVisible());
    QVERIFY(!button("cmdJoinAgain").isVisible());
  }

  void aTakenNameShouldAskForAnother() {
    std::unique_ptr<testing::LoopbackClient> side = JoinAs("ada");
    QVERIFY(side != nullptr);
    QTRY_VERIFY(chat().isVisible());
    // The refusal comes after the connection is made and the chat window is up, so the client has
    // to go back from the chat to the join window.
    side->Send(Wire(kOffer + "BYE|name-taken|The name ada is taken.#"));
    QTRY_VERIFY(join().isVisible());
    QVERIFY(!chat().isVisible());
    QCOMPARE(recorder_.messages.size(), 1U);
    QCOMPARE(recorder_.messages[0].text,
             "Could not join " + Where() +
                 ": The name ada is taken. Please choose another nickname.");
    QCOMPARE(join().focusWidget(), &box("txtNickname"));
    // The refused name is selected, so typing replaces it.
    QCOMPARE(box("txtNickname").selectedText(), QString("ada"));

    side = JoinAs("ada2");
    QVERIFY(side != nullptr);
    QTRY_VERIFY(chat().isVisible());
  }

 private:
  // Members are destroyed from the last to the first, so the windows go before the host, and the
  // recorder whose seams they were given outlives them.
  QTemporaryDir settings_;
  testing::SeamRecorder recorder_;
  std::unique_ptr<testing::ScriptedHost> host_;
  std::unique_ptr<ClientWindows> windows_;
};

}  // namespace oxli::ui

// The class with Q_OBJECT is defined in a .cc file, so the generated moc code has to be included
// below, where the class is already known.
QTEST_MAIN(oxli::ui::ClientExtensionTest)
#include "client_extension_test.moc"
