/*
 * Plays the host through the start and chat windows while loopback TCP clients play the guests,
 * all in one process. The session is checked from three sides: the bytes each client receives, the
 * transcript and user list on screen, and the message boxes the recorder catches. StartHosting
 * comes first, as its port is what the clients connect to. Reading a client up to an expected
 * frame also paces the test, so the order of sends and reads matters.
 */
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>
#include <boost/system/system_error.hpp>
#include <optional>
#include <string>

#include "base/platform.h"
#include "tests/support/loopback_client.h"
#include "tests/support/wire_notation.h"
#include "tests/ui/window_test_support.h"

namespace oxli::ui {

using testing::Find;
using testing::Wire;

// A whole session through the windows and real TCP clients: start, two
// clients join and chat with the host, one leaves, the host closes the room.
class FullRunTest : public QObject {
  Q_OBJECT

 private slots:
  void roomShouldRunFromStartToShutdown() {
    // Declared ahead of the windows so that it is destroyed after them; their seams point back at
    // it.
    testing::SeamRecorder recorder;
    HostWindows windows(recorder.seams());
    windows.start().show();
    const std::uint16_t port = testing::StartHosting(windows, recorder, "Host");
    QVERIFY(port != 0);
    FrmChat& chat = windows.chat();
    const QPlainTextEdit& transcript = *Find<QPlainTextEdit>(chat, "rtbChat");
    const QListWidget& users = *Find<QListWidget>(chat, "lstUsers");
    QLineEdit& message = *Find<QLineEdit>(chat, "txtMsg");

    testing::LoopbackClient alice(port);
    alice.Send(Wire("CON|alice#"));
    QCOMPARE(alice.ReadUntil(Wire("LST|Host\r\nalice#")),
             Wire("ENT|alice#LST|Host\r\nalice#"));
    testing::LoopbackClient bob(port);
    bob.Send(Wire("CON|bob#"));
    QCOMPARE(alice.ReadUntil(Wire("#")), Wire("ENT|bob#"));

    alice.Send(Wire("MSG|alice|hi <all>#"));
    // bob has read nothing until now, so this one read covers his entry, the list of three names
    // and the message.
    QCOMPARE(bob.ReadUntil(Wire("MSG|alice|hi <all>#")),
             Wire("ENT|bob#LST|Host\r\nalice\r\nbob#MSG|alice|hi <all>#"));
    QTest::keyClicks(&message, "welcome");
    QTest::keyClick(&message, Qt::Key_Return);
    QCOMPARE(bob.ReadUntil(Wire("#")), Wire("MSG|Host|welcome#"));
    QCOMPARE(alice.ReadUntil(Wire("MSG|Host|welcome#")),
             Wire("MSG|alice|hi <all>#MSG|Host|welcome#"));

    bob.Close();
    QCOMPARE(alice.ReadUntil(Wire("#")), Wire("LEA|bob#"));
    const QStringList lines{
        QString("> Server started on local IP (%1:%2).")
            .arg(QString::fromStdString(base::platform::FirstNonLoopbackIPv4()))
            .arg(port),
        QString("> Browsers can join at http://%1:%2/")
            .arg(QString::fromStdString(base::platform::FirstNonLoopbackIPv4()))
            .arg(port),
        "> The room keeps its last 200 messages, joins and leaves in memory, "
        "until it closes.",
        "> 127.0.0.1 connected!",
        "alice has joined the room.",
        "> 127.0.0.1 connected!",
        "bob has joined the room.",
        "alice: hi <all>",
        "Host: welcome",
        "bob has left the room.",
    };
    // Frames can reach the sockets before the window has drawn its lines, so the comparison is
    // retried while the event loop runs.
    QTRY_COMPARE(testing::TranscriptLines(transcript), lines);
    QCOMPARE(users.count(), 2);
    // The order ignores case: by character code 'H' (0x48) would put Host before alice, 'a' being
    // 0x61.
    QCOMPARE(users.item(0)->text(), QString("alice"));
    QCOMPARE(users.item(1)->text(), QString("Host"));

    QVERIFY(chat.close());

    // Every connection drops at once, without a leave notice.
    const std::optional<std::string> rest = alice.ReadToEnd();
    QVERIFY(rest.has_value());
    QCOMPARE(*rest, std::string());
    // Closing hides the chat window but does not destroy it, so it and its transcript can still be
    // queried; the start window must not come back.
    QVERIFY(!chat.isVisible());
    QVERIFY(!windows.start().isVisible());
    QVERIFY_THROWS_EXCEPTION(boost::system::system_error,
                             testing::LoopbackClient late(port));
    QCOMPARE(testing::TranscriptLines(transcript), lines);
    QVERIFY(recorder.messages.empty());
  }

  // The address --bind gives: the start window listens there alone, and an
  // address it cannot listen on is a listen failure with its reason.
  void startShouldListenOnTheBindAddressOnly() {
    namespace ip = boost::asio::ip;
    testing::SeamRecorder recorder;
    HostWindows windows(recorder.seams());
    // Set before StartHosting, because pressing Start is what begins the listening.
    windows.host().SetListenAddress("127.0.0.2");
    windows.start().show();
    const std::uint16_t port = testing::StartHosting(windows, recorder, "Host");
    QVERIFY(port != 0);
    testing::LoopbackClient alice(ip::make_address("127.0.0.2"), port);
    alice.Send(Wire("CON|alice#"));
    QCOMPARE(alice.ReadUntil(Wire("LST|Host\r\nalice#")),
             Wire("ENT|alice#LST|Host\r\nalice#"));
    QVERIFY_THROWS_EXCEPTION(boost::system::system_error,
                             testing::LoopbackClient{port});
  }

  void startShouldShowWhyTheBindAddressFailed() {
    testing::SeamRecorder recorder;
    HostWindows windows(recorder.seams());
    // This address belongs to a range reserved for documentation, so an ordinary machine does not
    // own it and no choice of port helps.
    windows.host().SetListenAddress("192.0.2.1");
    windows.start().show();
    QCOMPARE(testing::StartHosting(windows, recorder, "Host"), 0);
    QVERIFY(!recorder.messages.empty());
    QVERIFY2(recorder.messages.back().text.endsWith(
                 ": that address is not one of this machine's"),
             qPrintable(recorder.messages.back().text));
  }
};

}  // namespace oxli::ui

QTEST_MAIN(oxli::ui::FullRunTest)
#include "full_run_test.moc"
