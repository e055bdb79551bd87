#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <memory>
#include <optional>
#include <string>

#include "host/access/room_password.h"
#include "tests/support/loopback_client.h"
#include "tests/support/wire_notation.h"
#include "tests/ui/window_test_support.h"

namespace oxli::ui {
namespace {

// Lets a data row carry the geometry of four controls as one column. It has no operator==, so the
// tests compare it member by member, which also shows which control is out of place.
struct Places {
  QRect transcript;
  QRect users;
  QRect message;
  QRect send;
};

}  // namespace
}  // namespace oxli::ui

// QTest::addColumn and QFETCH need the type known to the meta-type system. The macro must stand
// outside any namespace and after the complete type, hence the break in the namespace here.
Q_DECLARE_METATYPE(oxli::ui::Places)
Q_DECLARE_METATYPE(oxli::ui::RoomEvent)

namespace oxli::ui {

using testing::Find;
using testing::Wire;

class FrmChatTest : public QObject, private testing::WindowsFixture {
  Q_OBJECT

 private:
  FrmChat& chat() { return windows_->chat(); }
  // The controls are looked up by object name on each call, so renaming one in the window breaks
  // these accessors and no reference outlives the windows of one test.
  QPlainTextEdit& transcript() {
    return *Find<QPlainTextEdit>(chat(), "rtbChat");
  }
  QListWidget& users() { return *Find<QListWidget>(chat(), "lstUsers"); }
  QLineEdit& message() { return *Find<QLineEdit>(chat(), "txtMsg"); }
  QPushButton& send() { return *Find<QPushButton>(chat(), "cmdSend"); }

  Places CurrentPlaces() {
    return {transcript().geometry(), users().geometry(), message().geometry(),
            send().geometry()};
  }

  void ShowChat() {
    chat().show();
    QVERIFY(QTest::qWaitForWindowExposed(&chat()));
  }

  // The window system may apply a new size later, so this waits until the window reports it before
  // a test looks at the layout.
  void ResizeTo(QSize size) {
    chat().resize(size);
    QTRY_COMPARE(chat().size(), size);
  }

  QStringList UserNames() {
    QStringList names;
    for (int i = 0; i < users().count(); ++i) names << users().item(i)->text();
    return names;
  }

 private slots:
  // Qt Test calls init and cleanup around every test function and every data row, so no row sees
  // what an earlier one left in the windows.
  void init() { Open(); }
  void cleanup() { Close(); }

  void windowAndControlsShouldFollowTheDesign() {
    ShowChat();
    QCOMPARE(chat().windowTitle(), QString("Oxli - Brennet!"));
    QCOMPARE(chat().size(), QSize(529, 281));
    QVERIFY(chat().minimumSize() != chat().maximumSize());
    QVERIFY(!chat().windowIcon().isNull());
    QCOMPARE(CurrentPlaces().transcript, QRect(8, 8, 353, 217));
    QCOMPARE(CurrentPlaces().users, QRect(368, 8, 153, 217));
    QCOMPARE(CurrentPlaces().message, QRect(8, 232, 433, 43));
    QCOMPARE(CurrentPlaces().send, QRect(448, 232, 73, 41));
    for (const QWidget* control :
         {static_cast<QWidget*>(&users()), static_cast<QWidget*>(&message())}) {
      QCOMPARE(control->palette().color(QPalette::Base), QColor(Qt::black));
      QCOMPARE(control->palette().color(QPalette::Text), QColor(0, 255, 0));
    }
    // The search is recursive, so it also covers inner widgets such as the viewports of the list
    // and the transcript; a font set on the outer control alone has to reach them.
    for (const QWidget* control : chat().findChildren<QWidget*>()) {
      QCOMPARE(control->font().family(), QString("Verdana"));
      QCOMPARE(control->font().pointSizeF(), 8.25);
    }
    QVERIFY(transcript().isReadOnly());
    QVERIFY(users().isSortingEnabled());
    QCOMPARE(message().maxLength(), 1024);
    QCOMPARE(send().text(), QString("&Send"));
    QVERIFY(!send().isDefault());
    QVERIFY(!send().autoDefault());
  }

  void tabShouldCycleThroughTheControlsInDesignOrder() {
    ShowChat();
    chat().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&chat()));
    transcript().setFocus();
    // Starts after the transcript, which has the focus, and ends with it, so the fourth Tab proves
    // that the order closes into a circle.
    QWidget* expected[] = {&users(), &message(), &send(), &transcript()};
    for (QWidget* next : expected) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget(), next);
    }
  }

  void layoutShouldFollowTheWindowSize_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<Places>("expected");
    // The window grows from 529x281 by 271 and 319. The transcript takes both (353+271=624,
    // 217+319=536), the user list moves right and grows down, the message box widens to
    // 433+271=704, and the button only moves, to 448+271=719.
    QTest::newRow("larger") << QSize(800, 600)
                            << Places{{8, 8, 624, 536},
                                      {639, 8, 153, 536},
                                      {8, 551, 704, 43},
                                      {719, 551, 73, 41}};
    // The width shrinks by 379, more than the transcript's 353, so the transcript and the user
    // list keep their horizontal places. The lower row still follows: 433-379=54 for the message
    // box and 448-379=69 for the button. The height grows by 19 as usual.
    QTest::newRow("too narrow for the transcript") << QSize(150, 300)
                                                   << Places{{8, 8, 353, 236},
                                                             {368, 8, 153, 236},
                                                             {8, 251, 54, 43},
                                                             {69, 251, 73, 41}};
    // The height shrinks by 241, more than the 217 of the transcript, so all vertical places stay
    // as designed while the width still grows by 71.
    QTest::newRow("too low for the transcript") << QSize(600, 40)
                                                << Places{{8, 8, 424, 217},
                                                          {439, 8, 153, 217},
                                                          {8, 232, 504, 43},
                                                          {519, 232, 73, 41}};
    // The width shrinks by 439, which would leave the message box 433-439=-6 wide, so the button
    // stays put along with it.
    QTest::newRow("too narrow even for the message box")
        << QSize(90, 281)
        << Places{{8, 8, 353, 217},
                  {368, 8, 153, 217},
                  {8, 232, 433, 43},
                  {448, 232, 73, 41}};
  }

  void layoutShouldFollowTheWindowSize() {
    QFETCH(QSize, size);
    QFETCH(Places, expected);
    ShowChat();
    ResizeTo(size);
    const Places places = CurrentPlaces();
    QCOMPARE(places.transcript, expected.transcript);
    QCOMPARE(places.users, expected.users);
    QCOMPARE(places.message, expected.message);
    QCOMPARE(places.send, expected.send);
  }

  void layoutShouldWaitWhileMinimizedAndRunOnRestore() {
    ShowChat();
    chat().showMinimized();
    QTRY_VERIFY(chat().isMinimized());
    ResizeTo(QSize(800, 600));
    // The window already has its new size, yet the controls keep their design places until it is
    // restored.
    QCOMPARE(CurrentPlaces().transcript, QRect(8, 8, 353, 217));

    chat().showNormal();
    QTRY_VERIFY(!chat().isMinimized());
    QCOMPARE(CurrentPlaces().transcript, QRect(8, 8, 624, 536));
    QCOMPARE(CurrentPlaces().send, QRect(719, 551, 73, 41));
  }

  void flashShouldComeOncePerClientLineWhileMinimized_data() {
    QTest::addColumn<bool>("minimized");
    QTest::addColumn<int>("flashes");
    // Two of the six events count: the messages "one" and "two" from alice. The host's own
    // message, the connect, the join and the leave do not flash.
    QTest::newRow("minimized") << true << 2;
    QTest::newRow("shown") << false << 0;
  }

  void flashShouldComeOncePerClientLineWhileMinimized() {
    QFETCH(bool, minimized);
    QFETCH(int, flashes);
    using Kind = RoomEvent::Kind;
    ShowChat();
    if (minimized) {
      chat().showMinimized();
      QTRY_VERIFY(chat().isMinimized());
    }
    chat().ShowRoomEvents({
        {Kind::kConnected, {}, "127.0.0.1"},
        {Kind::kJoined, "alice", {}},
        {Kind::kMessage, "alice", "one"},
        {Kind::kMessage, "Host", "mine", true},
        {Kind::kMessage, "alice", "two"},
        {Kind::kLeft, "alice", {}},
    });
    QCOMPARE(recorder_->flashes, flashes);
    // One transcript line per event, whether minimized or not.
    QCOMPARE(transcript().document()->blockCount(), 6);
  }

  void userListShouldFollowTheRoomSorted() {
    using Kind = RoomEvent::Kind;
    chat().ShowHostAlone("Host");
    // "ſ" is a long s, which equals "s" when case is ignored. Removing "ſam" must leave "Sam", so
    // removal has to match names exactly although the sorting ignores case. A line break in a name
    // is shown as a space, which keeps the entry on one line.
    chat().ShowRoomEvents({
        {Kind::kUserListAdd, "carol", {}},
        {Kind::kUserListAdd, "Alice", {}},
        {Kind::kUserListAdd, "bob", {}},
        {Kind::kUserListAdd, "line\nbreak", {}},
        {Kind::kUserListAdd, "ſam", {}},
        {Kind::kUserListAdd, "Sam", {}},
        {Kind::kUserListRemove, "Alice", {}},
        {Kind::kUserListRemove, "ſam", {}},
    });
    QCOMPARE(UserNames(),
             (QStringList{"bob", "carol", "Host", "line break", "Sam"}));
    // User list events change the list only; they write no line to the transcript.
    QCOMPARE(transcript().document()->isEmpty(), true);
    chat().ShowHostAlone("Other");
    QCOMPARE(UserNames(), QStringList{"Other"});
  }

  void sendShouldGoOutAsTypedAndShowWhatWasSent_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("with_enter");
    QTest::addColumn<bool>("sent");
    QTest::newRow("button, spaces kept") << "  hi there " << false << true;
    QTest::newRow("enter") << "hello" << true << true;
    QTest::newRow("spaces only") << "   " << false << false;
    QTest::newRow("enter in an empty box") << "" << true << false;
  }

  void sendShouldGoOutAsTypedAndShowWhatWasSent() {
    QFETCH(QString, typed);
    QFETCH(bool, with_enter);
    QFETCH(bool, sent);
    const std::uint16_t port =
        testing::StartHosting(*windows_, *recorder_, "Host");
    QVERIFY(port != 0);
    testing::LoopbackClient client(port);
    client.Send(Wire("CON|alice#"));
    // Reading to the end of the list and comparing all of it also fixes the order: the client gets
    // its own ENT before the LST, and the host is listed first.
    QCOMPARE(client.ReadUntil(Wire("LST|Host\r\nalice#")),
             Wire("ENT|alice#LST|Host\r\nalice#"));
    // The start line, where browsers join, what the room keeps, the connect
    // and the join.
    QTRY_COMPARE(transcript().document()->blockCount(), 5);

    message().setText(typed);
    if (with_enter) {
      QTest::keyClick(&message(), Qt::Key_Return);
    } else {
      QTest::mouseClick(&send(), Qt::LeftButton);
    }
    // The box is emptied only when the line went out; refused text stays for the user to go on
    // with.
    QCOMPARE(message().text(), sent ? QString() : typed);
    // A line sent afterwards is the next thing the client gets, so a line
    // that should not have gone out cannot hide.
    message().setText("marker");
    QTest::mouseClick(&send(), Qt::LeftButton);

    std::string expected_wire;
    // Both sends have been made by now, yet their lines are added to this copy by hand. That holds
    // only while the window shows sent lines later, from the event loop, and not within the click.
    QStringList expected_lines = testing::TranscriptLines(transcript());
    if (sent) {
      // The typed text does not pass through Wire, so "  hi there " has to arrive with its spaces
      // untouched.
      expected_wire = Wire("MSG|Host|") + typed.toStdString() + Wire("#");
      expected_lines << "Host: " + typed;
    }
    expected_wire += Wire("MSG|Host|marker#");
    expected_lines << "Host: marker";
    QCOMPARE(client.Read(expected_wire.size()), expected_wire);
    QTRY_COMPARE(testing::TranscriptLines(transcript()), expected_lines);
    QCOMPARE(chat().focusWidget(), &message());
  }

  void userListMenuShouldKickAndBanAfterAsking() {
    const std::uint16_t port =
        testing::StartHosting(*windows_, *recorder_, "Host");
    QVERIFY(port != 0);
    testing::LoopbackClient alice(port);
    alice.Send(Wire("CON|alice#"));
    QCOMPARE(alice.ReadUntil(Wire("LST|Host\r\nalice#")),
             Wire("ENT|alice#LST|Host\r\nalice#"));
    testing::LoopbackClient bob(port);
    bob.Send(Wire("CON|bob#"));
    QCOMPARE(alice.ReadUntil(Wire("ENT|bob#")), Wire("ENT|bob#"));
    QTRY_COMPARE(users().count(), 3);

    auto* kick = Find<QAction>(chat(), "actKick");
    auto* ban = Find<QAction>(chat(), "actBan");
    auto* invite = Find<QAction>(chat(), "actInvite");
    QVERIFY(kick != nullptr && ban != nullptr && invite != nullptr);
    QCOMPARE(users().contextMenuPolicy(), Qt::ActionsContextMenu);
    QCOMPARE(users().actions(), (QList<QAction*>{kick, ban, invite}));
    // Anyone may join a room without a password: no invites.
    QVERIFY(!invite->isEnabled());
    // The host's own entry is no client to act on.
    users().setCurrentItem(users().findItems("Host", Qt::MatchExactly)[0]);
    QVERIFY(!kick->isEnabled());
    QVERIFY(!ban->isEnabled());

    users().setCurrentItem(users().findItems("bob", Qt::MatchExactly)[0]);
    QVERIFY(kick->isEnabled());
    kick->trigger();
    QVERIFY(bob.ReadToEnd().has_value());
    QCOMPARE(alice.ReadUntil(Wire("LEA|bob#")), Wire("LEA|bob#"));
    QTRY_VERIFY(testing::TranscriptLines(transcript())
                    .contains("Kicked bob: 1 connection closed."));
    QTRY_COMPARE(users().count(), 2);

    // Ban asks first; No leaves everything as it was.
    users().setCurrentItem(users().findItems("alice", Qt::MatchExactly)[0]);
    recorder_->answer = false;
    ban->trigger();
    QCOMPARE(recorder_->questions.size(), std::size_t{1});
    QCOMPARE(recorder_->questions[0].title, QString("Ban"));
    QVERIFY(recorder_->questions[0].text.startsWith("Ban alice?"));
    message().setText("still open");
    QTest::mouseClick(&send(), Qt::LeftButton);
    QCOMPARE(alice.ReadUntil(Wire("MSG|Host|still open#")),
             Wire("MSG|Host|still open#"));

    recorder_->answer = true;
    ban->trigger();
    QVERIFY(alice.ReadToEnd().has_value());
    QTRY_VERIFY(
        testing::TranscriptLines(transcript())
            .contains("Banned 127.0.0.1 (alice): 1 connection closed."));
    testing::LoopbackClient refused(port);
    refused.Send(Wire("CON|alice#"));
    QCOMPARE(refused.ReadToEnd(), std::optional<std::string>(""));
  }

  // In a password room, "Invite…" makes a link for the uses asked, shows
  // it once and copies it; the link lets a client in without the password.
  void inviteShouldShowTheLinkOnceAndCopyIt() {
    windows_->host().UsePassword(
        host::access::RoomPassword::FromText("secret"));
    const std::uint16_t port =
        testing::StartHosting(*windows_, *recorder_, "Host");
    QVERIFY(port != 0);
    auto* invite = Find<QAction>(chat(), "actInvite");
    QVERIFY(invite != nullptr && invite->isEnabled());
    invite->trigger();
    auto* dialog = Find<QDialog>(chat(), "dlgInvite");
    QVERIFY(dialog != nullptr);
    QTRY_VERIFY(dialog->isVisible());
    auto* uses = Find<QSpinBox>(*dialog, "spnUses");
    auto* hours = Find<QSpinBox>(*dialog, "spnHours");
    auto* link = Find<QLineEdit>(*dialog, "txtInviteLink");
    QVERIFY(uses != nullptr && hours != nullptr && link != nullptr);
    QCOMPARE(uses->value(), 1);
    QCOMPARE(hours->value(), 24);
    QVERIFY(link->text().isEmpty());

    uses->setValue(2);
    QTest::mouseClick(Find<QPushButton>(*dialog, "cmdMakeInvite"),
                      Qt::LeftButton);
    const QString shown = link->text();
    const QString head = QStringLiteral(":%1/#invite=").arg(port);
    QVERIFY2(shown.startsWith("http://") && shown.contains(head),
             qPrintable(shown));
    QCOMPARE(QGuiApplication::clipboard()->text(), shown);
    const std::vector<host::access::Invites::Listed> open =
        windows_->host().ListInvites();
    QCOMPARE(open.size(), std::size_t{1});
    QCOMPARE(open[0].uses_left, 2);

    const std::string token =
        shown.mid(shown.indexOf(head) + head.size()).toStdString();
    testing::LoopbackClient guest(port);
    guest.Send(Wire("CON|guest|oxli/1|invite=" + token + "#"));
    const std::string seen = guest.ReadUntil(Wire("LST|"));
    QVERIFY2(seen.ends_with(Wire("LST|")), seen.c_str());
    QTRY_COMPARE(users().count(), 2);
    QVERIFY(!testing::TranscriptLines(transcript())
                 .join('\n')
                 .contains(QString::fromStdString(token)));

    // Opened again, it shows no link until a new one is made.
    dialog->close();
    invite->trigger();
    QTRY_VERIFY(dialog->isVisible());
    QVERIFY(link->text().isEmpty());
  }
};

}  // namespace oxli::ui

QTEST_MAIN(oxli::ui::FrmChatTest)
#include "frm_chat_test.moc"
