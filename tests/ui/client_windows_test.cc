// The join window and the client's chat window, against the real host on
// loopback.
#include "ui/windows/client_windows.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <boost/asio.hpp>
#include <memory>
#include <string>

#include "host/chat_host.h"
#include "tests/host/waiting_room_view.h"
#include "tests/support/loopback_client.h"
#include "tests/support/wire_notation.h"
#include "tests/ui/window_test_support.h"

namespace oxli::ui {

using testing::Find;
using testing::Wire;

// connect_timeout bounds the test with the host that does not answer, and first_pause appears in
// the transcript as "Reconnecting in 20 ms.".
constexpr client::ClientTiming kQuickTiming{
    .first_pause = std::chrono::milliseconds(20),
    .longest_pause = std::chrono::milliseconds(80),
    .connect_timeout = std::chrono::milliseconds(500),
};

// The colour of each run of a transcript line, with its text.
QList<QPair<QString, QColor>> Runs(const QPlainTextEdit& transcript, int line) {
  // line counts from 0. A fragment is a stretch of text with one character format, so a room line
  // with a time gives the time as run 0 and the name as run 1.
  QList<QPair<QString, QColor>> runs;
  const QTextBlock block = transcript.document()->findBlockByNumber(line);
  for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
    runs.append({fragment.fragment().text(),
                 fragment.fragment().charFormat().foreground().color()});
  }
  return runs;
}

// The transcript's lines without the host's time before the room's lines,
// which a real host sets from its clock.
QStringList WithoutTimes(QStringList lines) {
  // Anchored at the start, so a time inside a message stays. Lines without a time, such as ">
  // Connected to ...", pass unchanged. The list is taken by value, so the caller's is not altered.
  static const QRegularExpression kTime("^\\d\\d:\\d\\d ");
  for (QString& line : lines) line.remove(kTime);
  return lines;
}

class ClientWindowsTest : public QObject {
  Q_OBJECT

 private:
  void OpenWindows() {
    // Destroys the old windows before building the new. Assigning alone would construct the new
    // ones while the old still exist.
    windows_.reset();
    windows_ = std::make_unique<ClientWindows>(recorder_.seams(), kQuickTiming);
    join().show();
    QVERIFY(QTest::qWaitForWindowExposed(&join()));
  }

  // A port_ left from an earlier start is used again. That is what lets a restarted host be found
  // by a client that keeps retrying the old address.
  void StartHost(const std::string& nickname) {
    host_ = std::make_unique<host::ChatHost>(room_);
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (port_ == 0) {
        const std::uint16_t port = testing::UnusedPort();
        if (!host_->StartListening(port, nickname)) port_ = port;
      } else if (!host_->StartListening(port_, nickname)) {
        return;
      }
    }
    QVERIFY(port_ != 0);
  }

  QString Where() const { return "127.0.0.1:" + QString::number(port_); }

  FrmJoin& join() { return windows_->join(); }
  FrmClientChat& chat() { return windows_->chat(); }
  QLineEdit& box(const char* name) { return *Find<QLineEdit>(join(), name); }
  QPlainTextEdit& transcript() {
    return *Find<QPlainTextEdit>(chat(), "rtbChat");
  }
  QStringList UserNames() {
    const QListWidget& users = *Find<QListWidget>(chat(), "lstUsers");
    QStringList names;
    // In the order the list shows them, so comparing the names checks the sorting too.
    for (int i = 0; i < users.count(); ++i) names << users.item(i)->text();
    return names;
  }

  // Types into the join window and presses Enter in the nickname box.
  void TypeAndJoin(const QString& server, const QString& port,
                   const QString& nickname) {
    box("txtServer").setText(server);
    box("txtPort").setText(port);
    box("txtNickname").setText(nickname);
    QTest::keyClick(&box("txtNickname"), Qt::Key_Return);
  }

  // ada in the room through the windows, with a raw client watching.
  void JoinAsAda() {
    // The watcher joins first and waits for its user list, so its join is certain to be in the
    // room's history when ada arrives.
    watcher_ = std::make_unique<testing::LoopbackClient>(port_);
    watcher_->Send(Wire("CON|watcher#"));
    watcher_->ReadUntil(Wire("LST|host\r\nwatcher#"));
    TypeAndJoin("127.0.0.1", QString::number(port_), "ada");
    // The join is complete when the list has arrived; the window's list is sorted, with ada before
    // the host.
    QTRY_COMPARE(UserNames(), (QStringList{"ada", "host", "watcher"}));
    QVERIFY(recorder_.messages.empty());
    // Takes ada's join off the watcher's connection, so a later ReadUntil starts with what the
    // test itself caused.
    QCOMPARE(watcher_->ReadUntil(Wire("ENT|ada#")), Wire("ENT|ada#"));
  }

 private slots:
  void initTestCase() {
    // Settings of this run's own: runs side by side, from other checkouts
    // too, would otherwise clear and fill one file between a join and its
    // check, and none may touch the user's.
    QVERIFY(settings_.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       settings_.path());
    // Checks that the redirection took hold. Where native settings are not kept in files setPath
    // has no effect, and the run stops here before init() clears anything.
    QVERIFY(QSettings(QStringLiteral("oxli"), QStringLiteral("join"))
                .fileName()
                .startsWith(settings_.path() + QStringLiteral("/")));
  }
  void init() {
    // Must come before OpenWindows, or the join window would start with the values of the previous
    // test's join.
    QSettings(QStringLiteral("oxli"), QStringLiteral("join")).clear();
    recorder_ = testing::SeamRecorder();
    // Zero makes StartHost look for a free port, so a test does not depend on the port of the one
    // before.
    port_ = 0;
    StartHost("host");
    OpenWindows();
  }
  void cleanup() {
    // The windows go first: if the host went while they lived, the client would report a lost
    // connection and begin to retry.
    windows_.reset();
    watcher_.reset();
    host_.reset();
  }

  // With the settings cleared, these are the values of a first start: the port is filled in.
  void joinWindowShouldOfferThePortAndJoinAsDefault() {
    QCOMPARE(join().windowTitle(), QString("Oxli - Join a Room"));
    QCOMPARE(box("txtPort").text(), QString("4800"));
    QVERIFY(Find<QPushButton>(join(), "cmdJoin")->isDefault());
    QVERIFY(!chat().isVisible());
  }

  // A row per way the window answers a problem (which box, what selected);
  // every text the checks take or refuse is in the checks' own tables.
  // Framing bytes are typed raw on purpose.
  void joinShouldCleanAndCheckWithTheStartsTexts_data() {
    // focused names the box that must have the focus and is also used to look that box up, so it
    // must be an object name in the join window.
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("nickname");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focused");
    QTest::addColumn<QString>("selected");
    QTest::newRow("no server") << " "
                               << "4800"
                               << "ada"
                               << "Please enter a server"
                               << "txtServer"
                               << "";
    // The nickname is not empty as typed: it holds a framing byte between two spaces. Cleaning
    // leaves nothing, and the empty name is what gets reported.
    QTest::newRow("no nickname") << "h"
                                 << "4800"
                                 << " \x02 "
                                 << "Please enter a nickname"
                                 << "txtNickname"
                                 << "";
    QTest::newRow("no port") << "h"
                             << ""
                             << "ada"
                             << "Please enter a port"
                             << "txtPort"
                             << "";
    // 65536 is one past the highest port. Unlike the empty boxes this one has text, which must be
    // selected so that typing replaces it.
    QTest::newRow("port too large")
        << "h"
        << "65536"
        << "ada"
        << "Invalid port! Port must be between 1 and 65535"
        << "txtPort"
        << "65536";
  }

  void joinShouldCleanAndCheckWithTheStartsTexts() {
    QFETCH(QString, server);
    QFETCH(QString, port);
    QFETCH(QString, nickname);
    QFETCH(QString, message);
    QFETCH(QString, focused);
    QFETCH(QString, selected);
    TypeAndJoin(server, port, nickname);
    // Compared at once, without waiting: these problems are found in the window before any
    // connection is tried, so the message is there when the key press returns.
    QCOMPARE(recorder_.messages.size(), 1U);
    QCOMPARE(recorder_.messages[0].text, message);
    QCOMPARE(recorder_.messages[0].title, QString("Oxli - Brennet"));
    QCOMPARE(recorder_.messages[0].icon, QMessageBox::Critical);
    QCOMPARE(join().focusWidget()->objectName(), focused);
    QCOMPARE(box(focused.toLatin1().constData()).selectedText(), selected);
    QVERIFY(join().isVisible());
    QVERIFY(!chat().isVisible());
  }

  void failedConnectionShouldSayWhyAndKeepTheWindow() {
    const std::uint16_t nobody = testing::UnusedPort();
    // The spaces around the address and the name are there to be trimmed; the checks below expect
    // the boxes to hold the cleaned text after the failure.
    TypeAndJoin(" 127.0.0.1 ", QString::number(nobody), " ada ");
    // Waits, unlike the checks of the typed text, because the refusal comes back from the network
    // later.
    QTRY_COMPARE(recorder_.messages.size(), 1U);
    QCOMPARE(recorder_.messages[0].text,
             "Could not connect to 127.0.0.1:" + QString::number(nobody) +
                 ": nothing is listening on that port");
    QCOMPARE(box("txtServer").text(), QString("127.0.0.1"));
    QCOMPARE(box("txtNickname").text(), QString("ada"));
    QVERIFY(join().isVisible());
    QVERIFY(!chat().isVisible());
  }

  void joinWindowShouldStayResponsiveWhileAHostDoesNotAnswer() {
    // A listener whose queue is full leaves further connections unanswered.
    boost::asio::io_context io;
    // This constructor already opens, binds and listens, with the default queue length. Port 0
    // lets the system choose a free port, read back below.
    boost::asio::ip::tcp::acceptor full(
        io, {boost::asio::ip::address_v4::loopback(), 0});
    // Listening again shortens the queue to the least the system allows, so that a few connections
    // fill it.
    full.listen(0);
    std::vector<std::unique_ptr<boost::asio::ip::tcp::socket>> waiting;
    // These take up the queue before the window tries. io is never run, so the handlers are not
    // called, but async_connect starts connecting at once, and that is enough. The sockets are
    // kept in waiting because destroying one would close its connection.
    for (int i = 0; i < 4; ++i) {
      waiting.push_back(std::make_unique<boost::asio::ip::tcp::socket>(io));
      waiting.back()->async_connect(full.local_endpoint(),
                                    [](const boost::system::error_code&) {});
    }
    const QString port = QString::number(full.local_endpoint().port());
    TypeAndJoin("127.0.0.1", port, "ada");
    QPushButton& button = *Find<QPushButton>(join(), "cmdJoin");
    // The button is off while the attempt is under way, which shows that the key press returned
    // without waiting for the host.
    QVERIFY(!button.isEnabled());
    // Another Enter while waiting starts nothing more.
    QTest::keyClick(&box("txtNickname"), Qt::Key_Return);
    // The answer comes when the 500 ms connect timeout runs out. A count of exactly one also shows
    // that the second Enter did not start an attempt of its own.
    QTRY_COMPARE(recorder_.messages.size(), 1U);
    QCOMPARE(recorder_.messages[0].text,
             "Could not connect to 127.0.0.1:" + port + ": no answer in time");
    QVERIFY(button.isEnabled());
    QVERIFY(join().isVisible());
  }

  void chatShouldShowTheRoomInItsColoursAndSendLines() {
    JoinAsAda();
    QVERIFY(!join().isVisible());
    QVERIFY(chat().isVisible());
    QCOMPARE(chat().windowTitle(), "Oxli - " + Where());

    watcher_->Send(Wire("MSG|watcher|hi ada#"));
    QLineEdit& message = *Find<QLineEdit>(chat(), "txtMsg");
    QCOMPARE(message.maxLength(), 1024);
    message.setText("hi all");
    QTest::keyClick(&message, Qt::Key_Return);
    QCOMPARE(message.text(), QString());
    QCOMPARE(watcher_->ReadUntil(Wire("MSG|ada|hi all#")),
             Wire("MSG|watcher|hi ada#MSG|ada|hi all#"));
    // What the room keeps, then its history: the watcher's join, before
    // ada came.
    QTRY_COMPARE(
        WithoutTimes(testing::TranscriptLines(transcript())),
        (QStringList{"> Connected to " + Where() + ".",
                     "> This room keeps the last 200 messages.",
                     "-- Earlier messages --", "watcher has joined the room.",
                     "ada has joined the room.", "watcher: hi ada",
                     "ada: hi all"}));
    // Each room line: its time, then the name in its colour.
    const QColor navy(0, 0, 128);
    const QColor maroon(128, 0, 0);
    QCOMPARE(Runs(transcript(), 4)[1], qMakePair(QString("ada "), navy));
    QCOMPARE(Runs(transcript(), 5)[1], qMakePair(QString("watcher: "), maroon));
    QCOMPARE(Runs(transcript(), 6)[1], qMakePair(QString("ada: "), navy));

    watcher_.reset();
    QTRY_COMPARE(UserNames(), (QStringList{"ada", "host"}));
    QTRY_COMPARE(WithoutTimes(testing::TranscriptLines(transcript())).last(),
                 QString("watcher has left the room."));
  }

  void leaveShouldTakeOneEntryEqualApartFromCase() {
    using Kind = client::ClientEvent::Kind;
    // Events are handed straight to the chat window, with no connection, to reach lists a host
    // would hardly send. ADA matches both ada and Ada but may remove one entry; the empty and the
    // unknown name remove none; X removes x.
    chat().ShowClientEvents({
        {Kind::kUserList, "h:1", {}, {}, {"host", "ada", "Ada", "bob", "x"}},
        {Kind::kLeft, "h:1", "ADA"},
        {Kind::kLeft, "h:1", ""},
        {Kind::kLeft, "h:1", "nobody"},
        {Kind::kJoined, "h:1", "Carol"},
        {Kind::kLeft, "h:1", "X"},
    });
    QCOMPARE(UserNames(), (QStringList{"ada", "bob", "Carol", "host"}));
    // Every leave gets its line, even when no entry was removed. The names are written as the
    // event spells them, and no time stands in front because these events carry none.
    QCOMPARE(
        testing::TranscriptLines(transcript()),
        (QStringList{"ADA has left the room.", " has left the room.",
                     "nobody has left the room.", "Carol has joined the room.",
                     "X has left the room."}));
  }

  void minimizedChatShouldFlashForOthersLinesOnly() {
    JoinAsAda();
    chat().showMinimized();
    QTRY_VERIFY(chat().isMinimized());
    watcher_->Send(Wire("MSG|watcher|one#MSG|watcher|two#"));
    host_->SendHostLine("three");
    // Connected, what the room keeps, the history (its divider and the
    // watcher's join), ada's join and the three lines.
    QTRY_COMPARE(testing::TranscriptLines(transcript()).size(), 8);
    QCOMPARE(recorder_.flashes, 3);
    Find<QLineEdit>(chat(), "txtMsg")->setText("mine");
    QTest::keyClick(Find<QLineEdit>(chat(), "txtMsg"), Qt::Key_Return);
    QTRY_COMPARE(WithoutTimes(testing::TranscriptLines(transcript())).last(),
                 QString("ada: mine"));
    QCOMPARE(recorder_.flashes, 3);
  }

  void hostRestartShouldBeSaidAndTheListStartAgain() {
    JoinAsAda();
    // The watcher leaves first, since it is tied to the host about to be destroyed and would not
    // rejoin.
    watcher_.reset();
    host_.reset();
    // The text after the address gives the reason, which is left open here; just the front of the
    // line has to match, and exactly once.
    QTRY_VERIFY(testing::TranscriptLines(transcript())
                    .filter("> Disconnected from " + Where() + ": ")
                    .size() == 1);
    QVERIFY(testing::TranscriptLines(transcript())
                .contains("> Reconnecting in 20 ms."));
    // The list is emptied on the loss, so no names from the old host are left to mix with the new
    // one's.
    QCOMPARE(UserNames(), QStringList());
    // Out of the room, a line stays in the box to be sent again.
    QLineEdit& message = *Find<QLineEdit>(chat(), "txtMsg");
    message.setText("still there?");
    QTest::keyClick(&message, Qt::Key_Return);
    QCOMPARE(message.text(), QString("still there?"));
    // Same port, new name: seeing host2 in the list proves that it came from the new host. The
    // client has been retrying meanwhile and needs no click.
    StartHost("host2");
    QTRY_COMPARE(UserNames(), (QStringList{"ada", "host2"}));
    QCOMPARE(WithoutTimes(testing::TranscriptLines(transcript())).last(),
             QString("ada has joined the room."));
    // The text is the one kept from the failed try, sent by a second Enter without retyping.
    QTest::keyClick(&message, Qt::Key_Return);
    QCOMPARE(message.text(), QString());
    QTRY_COMPARE(WithoutTimes(testing::TranscriptLines(transcript())).last(),
                 QString("ada: still there?"));
  }

  void lastJoinShouldBeFilledInNextTime() {
    JoinAsAda();
    // New windows on the same settings stand for the next start of the program. Nothing is cleared
    // between, as that is done in init().
    OpenWindows();
    QCOMPARE(box("txtServer").text(), QString("127.0.0.1"));
    QCOMPARE(box("txtPort").text(), QString::number(port_));
    QCOMPARE(box("txtNickname").text(), QString("ada"));
  }

  // What was sent goes out before the leave; a line still in the box is
  // not sent.
  void closingTheChatShouldSendWhatWasSentAndDiscardTheBox() {
    JoinAsAda();
    QLineEdit& message = *Find<QLineEdit>(chat(), "txtMsg");
    message.setText("sent");
    QTest::keyClick(&message, Qt::Key_Return);
    message.setText("still typing");
    // Closed right after the Enter, with no wait between, so the message may still be on its way
    // out when the leave begins.
    chat().close();
    // The comparison takes in all the watcher received up to the leave, so a sent "still typing"
    // would show up here.
    QCOMPARE(watcher_->ReadUntil(Wire("LEA|ada#")),
             Wire("MSG|ada|sent#LEA|ada#"));
    QVERIFY(!chat().isVisible());
    // Closing the chat ends the client; it does not lead back to the join window.
    QVERIFY(!join().isVisible());
  }

 private:
  // Order matters for destruction, which runs from the last to the first: the windows go before
  // the recorder whose seams they use, and the host before the room it was built on.
  QTemporaryDir settings_;
  testing::WaitingRoomView room_;
  std::unique_ptr<host::ChatHost> host_;
  std::uint16_t port_ = 0;
  std::unique_ptr<testing::LoopbackClient> watcher_;
  testing::SeamRecorder recorder_;
  std::unique_ptr<ClientWindows> windows_;
};

}  // namespace oxli::ui

// Supplies main() with an application object for the windows and runs the private slots as tests;
// a slot ending in _data fills the table for the one it is named after.
QTEST_MAIN(oxli::ui::ClientWindowsTest)
#include "client_windows_test.moc"
