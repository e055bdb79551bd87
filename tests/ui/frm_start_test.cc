#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <boost/asio.hpp>
#include <memory>
#include <thread>

#include "base/platform.h"
#include "tests/support/loopback_client.h"
#include "tests/ui/window_test_support.h"
#include "ui/windows/form_line.h"
#include "ui/windows/message_box.h"
#include "ui/windows/port_key_filter.h"

namespace oxli::ui {

using testing::Find;

class FrmStartTest : public QObject, private testing::WindowsFixture {
  Q_OBJECT

 private:
  QWidget& start() { return windows_->start(); }
  QLineEdit& nickname() { return *Find<QLineEdit>(start(), "txtNickname"); }
  QLineEdit& port() { return *Find<QLineEdit>(start(), "txtPort"); }
  QPushButton& start_button() {
    return *Find<QPushButton>(start(), "cmdStart");
  }

  // Key tests need an active window: without one, QApplication::focusWidget() is null and the
  // access key and Tab checks have nothing to work on.
  void ShowActive() {
    start().show();
    start().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&start()));
  }

 private slots:
  // Runs again for every data row, so each row starts with the port at its preset 4800 and an
  // empty recorder.
  void init() { Open(); }
  void cleanup() { Close(); }

  void windowShouldBeAFixedDialogOfTheDesignSize() {
    QCOMPARE(start().windowTitle(), QString("Oxli - Lets Start a Server!"));
    // Equal minimum and maximum sizes are what keeps the user from resizing the window.
    QCOMPARE(start().minimumSize(), QSize(337, 118));
    QCOMPARE(start().maximumSize(), QSize(337, 118));
    const Qt::WindowFlags flags = start().windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!start().windowIcon().isNull());
    for (const QWidget* control : start().findChildren<QWidget*>()) {
      QCOMPARE(control->font().family(), QString("Verdana"));
      QCOMPARE(control->font().pointSizeF(), 8.25);
    }
  }

  void controlsShouldSitWhereTheDesignPutsThem_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place");
    QTest::newRow("txtNickname") << "txtNickname" << QRect(70, 5, 166, 19);
    QTest::newRow("txtPort") << "txtPort" << QRect(269, 4, 62, 19);
    // The two lines overlap: Line1_0 covers the pixel rows 31 and 32, Line1_1 only row 32. With
    // the colours checked further down, that makes grey above white, as long as Line1_1 is stacked
    // on top.
    QTest::newRow("Line1_0") << "Line1_0" << QRect(8, 31, 320, 2);
    QTest::newRow("Line1_1") << "Line1_1" << QRect(8, 32, 320, 1);
    QTest::newRow("Label2") << "Label2" << QRect(8, 38, 321, 41);
    QTest::newRow("cmdStart") << "cmdStart" << QRect(241, 86, 89, 25);
  }

  void controlsShouldSitWhereTheDesignPutsThem() {
    QFETCH(QString, name);
    QFETCH(QRect, place);
    const QWidget* control = start().findChild<QWidget*>(name);
    QVERIFY(control != nullptr);
    QCOMPARE(control->geometry(), place);
  }

  void labelsShouldBeSizedToTheirText_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QPoint>("place");
    QTest::addColumn<QString>("text");
    QTest::newRow("Label1_0") << "Label1_0" << QPoint(8, 8) << "Nickname:";
    QTest::newRow("Label1_1") << "Label1_1" << QPoint(240, 7) << "Port:";
  }

  void labelsShouldBeSizedToTheirText() {
    QFETCH(QString, name);
    QFETCH(QPoint, place);
    QFETCH(QString, text);
    const QLabel* label = start().findChild<QLabel*>(name);
    QVERIFY(label != nullptr);
    QCOMPARE(label->text(), text);
    // Only the position is fixed by the design. The size is compared with sizeHint because the
    // width of the text depends on the font the machine really uses.
    QCOMPARE(label->geometry(), QRect(place, label->sizeHint()));
    QCOMPARE(label->focusPolicy(), Qt::NoFocus);
  }

  void controlsShouldShowTheDesignTextsAndColours() {
    const QColor green(0, 255, 0);
    for (QLineEdit* box : {&nickname(), &port()}) {
      QCOMPARE(box->palette().color(QPalette::Base), QColor(Qt::black));
      QCOMPARE(box->palette().color(QPalette::Text), green);
    }
    QCOMPARE(nickname().text(), QString());
    // 32767 is the QLineEdit default, so this fails if someone gives the nickname box a shorter
    // limit.
    QVERIFY(nickname().maxLength() >= 32767);
    QCOMPARE(port().text(), QString("4800"));
    // Five digits are enough for the highest port, 65535. The limit does not rule out larger
    // numbers such as 99999.
    QCOMPARE(port().maxLength(), 5);

    const QLabel& label2 = *Find<QLabel>(start(), "Label2");
    QCOMPARE(label2.text(),
             QString("Enter your desired nickname on the server and the port "
                     "for the server above. After filling them out select "
                     "\"Start\" to begin hosting your own group chat "
                     "server!"));
    QCOMPARE(label2.palette().color(QPalette::WindowText), QColor(255, 128, 0));
    QVERIFY(label2.alignment().testFlag(Qt::AlignHCenter));
    QVERIFY(label2.wordWrap());

    // The ampersand makes Alt+S the access key that the test of Alt+S relies on.
    QCOMPARE(start_button().text(), QString("&Start \u00bb"));
    QVERIFY(!start_button().isDefault());
    QVERIFY(!start_button().autoDefault());

    QCOMPARE(Find<FormLine>(start(), "Line1_0")->colour(),
             QColor(128, 128, 128));
    QCOMPARE(Find<FormLine>(start(), "Line1_1")->colour(),
             QColor(255, 255, 255));
  }

  void tabShouldCycleNicknamePortStart() {
    ShowActive();
    // The nickname box has the focus as soon as the window is active, without a click; the cycle
    // below starts from there and ends there.
    QCOMPARE(QApplication::focusWidget(), &nickname());
    QWidget* expected[] = {&port(), &start_button(), &nickname()};
    for (QWidget* next : expected) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget(), next);
    }
  }

  void altSShouldPressStartButEnterShouldNot() {
    ShowActive();
    // The nickname is empty, so a press of Start would give a message and start no server. The
    // number of messages therefore tells whether the button was pressed: none after Enter, one
    // after Alt+S.
    QTest::keyClick(&nickname(), Qt::Key_Return);
    QVERIFY(recorder_->messages.empty());
    QTest::keyClick(&nickname(), Qt::Key_S, Qt::AltModifier);
    // An access key presses the button as a click the user can see, which
    // ends a moment later.
    QTRY_COMPARE(recorder_->messages.size(), std::size_t{1});
  }

  // A row per way the window answers a problem (which box, what selected);
  // every text the checks take or refuse, and each message, is in the
  // checks' own table. Framing bytes are typed raw on purpose.
  void startChecksShouldExplainWhatIsWrong_data() {
    QTest::addColumn<QString>("nickname_in");
    QTest::addColumn<QString>("port_in");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focused");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("nickname_shown");
    QTest::addColumn<QString>("port_shown");
    QTest::newRow("nickname of spaces only") << "   "
                                             << "4800"
                                             << "Please enter a nickname"
                                             << "txtNickname"
                                             << ""
                                             << ""
                                             << "4800";
    // The framing bytes go first and the spaces after them: "\x02 Bob\x04 " becomes " Bob " and
    // then "Bob". Trimming first would leave the space that follows \x02. The port of spaces ends
    // up empty, so there is nothing to select. In the literal, the space after \x02 also ends the
    // escape, which would otherwise take the B as a hex digit.
    QTest::newRow("nickname cleaned of framing bytes, then no port")
        << "\x02 Bob\x04 "
        << "   "
        << "Please enter a port"
        << "txtPort"
        << ""
        << "Bob"
        << "";
    // The cleaned text is put back into the box before it is selected, so the leading space is
    // gone from both the text and the selection.
    QTest::newRow("port that is not a number")
        << "Bob"
        << " 48a0"
        << "Invalid port! Port must be numeric"
        << "txtPort"
        << "48a0"
        << "Bob"
        << "48a0";
  }

  void startChecksShouldExplainWhatIsWrong() {
    QFETCH(QString, nickname_in);
    QFETCH(QString, port_in);
    QFETCH(QString, message);
    QFETCH(QString, focused);
    QFETCH(QString, selected);
    QFETCH(QString, nickname_shown);
    QFETCH(QString, port_shown);
    ShowActive();
    // setText sends no key events, so the port box can be given text that the key filter would not
    // let through.
    nickname().setText(nickname_in);
    port().setText(port_in);

    // click() runs the whole check before it returns, so the results can be compared at once
    // without waiting.
    start_button().click();

    QCOMPARE(recorder_->messages.size(), std::size_t{1});
    const testing::ShownMessage& shown = recorder_->messages.front();
    QCOMPARE(shown.text, message);
    QCOMPARE(shown.icon, QMessageBox::Critical);
    QCOMPARE(shown.title, QString("Oxli - Brennet"));
    QCOMPARE(nickname().text(), nickname_shown);
    QCOMPARE(port().text(), port_shown);
    QCOMPARE(start().focusWidget()->objectName(), focused);
    // Selecting the refused text lets the next key typed replace it.
    QCOMPARE(start().findChild<QLineEdit*>(focused)->selectedText(), selected);
    QVERIFY(start().isVisible());
    // A refused start must not open the chat window.
    QVERIFY(!windows_->chat().isVisible());
  }

  void portKeyFilterShouldLetOnlyDigitsAndEditingKeysThrough_data() {
    QTest::addColumn<QString>("initial");
    QTest::addColumn<QTestEventList>("keys");
    QTest::addColumn<QString>("expected");
    QTestEventList letters;
    // Of the eight keys only 1, 2 and 3 pass; the space, the point and the minus sign are dropped
    // like the letters.
    letters.addKeyClicks("a1 b2.-3");
    QTest::newRow("digits only") << "" << letters << "123";
    QTestEventList backspace;
    backspace.addKeyClick(Qt::Key_End);
    backspace.addKeyClick(Qt::Key_Backspace);
    QTest::newRow("backspace") << "4800" << backspace << "480";
    QTestEventList sixth;
    // The 1 makes "48001", which fills the five places, so the 2 is dropped by the length limit
    // although the filter lets digits pass.
    sixth.addKeyClick(Qt::Key_End);
    sixth.addKeyClicks("12");
    QTest::newRow("no sixth digit") << "4800" << sixth << "48001";
    QTestEventList moving;
    // Home and Delete turn "4800" into "800", Right steps behind the 8, and the 7 goes in there:
    // "8700".
    moving.addKeyClick(Qt::Key_Home);
    moving.addKeyClick(Qt::Key_Delete);
    moving.addKeyClick(Qt::Key_Right);
    moving.addKeyClick('7');
    QTest::newRow("home, delete and arrows") << "4800" << moving << "8700";
    QTestEventList selecting;
    selecting.addKeyClick(Qt::Key_End);
    selecting.addKeyClick(Qt::Key_Home, Qt::ShiftModifier);
    selecting.addKeyClick('5');
    QTest::newRow("shift+home selects") << "4800" << selecting << "5";
    QTestEventList select_all;
    // If Ctrl+A got through, the 1 would replace the selected text and leave "1". Since it is
    // discarded, the 1 is added at the end.
    select_all.addKeyClick(Qt::Key_End);
    select_all.addKeyClick(Qt::Key_A, Qt::ControlModifier);
    select_all.addKeyClick('1');
    QTest::newRow("ctrl+a discarded") << "4800" << select_all << "48001";
    QTestEventList paste;
    // The test puts "99" on the clipboard, so a paste that got through would show as "4899".
    paste.addKeyClick(Qt::Key_End);
    paste.addKeyClick(Qt::Key_V, Qt::ControlModifier);
    QTest::newRow("ctrl+v discarded") << "48" << paste << "48";
    QTestEventList cut;
    // Shift+Home passes and selects everything, so a cut that got through would both empty the box
    // and replace the "99" on the clipboard.
    cut.addKeyClick(Qt::Key_Home, Qt::ShiftModifier);
    cut.addKeyClick(Qt::Key_X, Qt::ControlModifier);
    QTest::newRow("ctrl+x discarded") << "4800" << cut << "4800";
    QTestEventList enter;
    enter.addKeyClick(Qt::Key_Return);
    enter.addKeyClick(Qt::Key_Escape);
    QTest::newRow("enter and escape discarded") << "48" << enter << "48";
  }

  void portKeyFilterShouldLetOnlyDigitsAndEditingKeysThrough() {
    QFETCH(QString, initial);
    QFETCH(QTestEventList, keys);
    QFETCH(QString, expected);
    QApplication::clipboard()->setText("99");
    ShowActive();
    port().setText(initial);
    port().setFocus();

    keys.simulate(&port());

    QCOMPARE(port().text(), expected);
    QCOMPARE(QApplication::clipboard()->text(), QString("99"));
    // Tab is not among these keys, so none of them may move the focus away, Enter and Escape
    // included.
    QCOMPARE(QApplication::focusWidget(), &port());
  }

  // Platforms put different texts into key events: X11 gives Ctrl+V the
  // control code and Delete a DEL character, others give them no text.
  void portKeyFilterShouldJudgeKeysAsTheyArriveFromThePlatform_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("passes");
    const Qt::KeyboardModifiers none;
    QTest::newRow("digit") << int(Qt::Key_7) << none << "7" << true;
    QTest::newRow("keypad digit")
        << int(Qt::Key_7) << Qt::KeyboardModifiers(Qt::KeypadModifier) << "7"
        << true;
    QTest::newRow("letter") << int(Qt::Key_A) << none << "a" << false;
    QTest::newRow("backspace")
        << int(Qt::Key_Backspace) << none << "\b" << true;
    // Delete and Backspace pass although their texts are control characters, while Ctrl+V is
    // refused with a control character as its text. The text alone cannot decide.
    QTest::newRow("delete as DEL")
        << int(Qt::Key_Delete) << none << "\x7f" << true;
    QTest::newRow("tab") << int(Qt::Key_Tab) << none << "\t" << true;
    QTest::newRow("enter") << int(Qt::Key_Return) << none << "\r" << false;
    QTest::newRow("left arrow") << int(Qt::Key_Left) << none << "" << true;
    QTest::newRow("ctrl+v as control code")
        << int(Qt::Key_V) << Qt::KeyboardModifiers(Qt::ControlModifier)
        << "\x16" << false;
    // With no text to judge by, this has to be refused by key and modifier, whereas the left
    // arrow, which has no text either, has to pass.
    QTest::newRow("ctrl+v without text")
        << int(Qt::Key_V) << Qt::KeyboardModifiers(Qt::ControlModifier) << ""
        << false;
    QTest::newRow("ctrl+c without text")
        << int(Qt::Key_C) << Qt::KeyboardModifiers(Qt::ControlModifier) << ""
        << false;
    // Ctrl by itself is no reason to refuse a key: moving through the text with it stays possible.
    QTest::newRow("ctrl+left")
        << int(Qt::Key_Left) << Qt::KeyboardModifiers(Qt::ControlModifier) << ""
        << true;
  }

  void portKeyFilterShouldJudgeKeysAsTheyArriveFromThePlatform() {
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, text);
    QFETCH(bool, passes);
    // The event is built by hand and given straight to PortKeyPasses, so every platform's form of
    // a key can be tried on any machine, without a window.
    const QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    QCOMPARE(PortKeyPasses(event), passes);
  }

  void ctrlCShouldNotCopyThePort() {
    QApplication::clipboard()->setText("before");
    ShowActive();
    port().setFocus();
    // The selection matters: with nothing selected, Ctrl+C would leave the clipboard alone even
    // without the filter, and the test would prove nothing.
    port().selectAll();
    QTest::keyClick(&port(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QString("before"));
  }

  void pasteFromTheMenuShouldPassAndStartShouldCatchIt() {
    ShowActive();
    nickname().setText("Bob");
    port().clear();
    QApplication::clipboard()->setText("4x");
    // Calls the slot directly, as a menu entry would, and so goes around the key filter. That is
    // why Start has to check the text again instead of relying on the filter.
    port().paste();
    QCOMPARE(port().text(), QString("4x"));

    start_button().click();

    QCOMPARE(recorder_->messages.size(), std::size_t{1});
    QCOMPARE(recorder_->messages.front().text,
             QString("Invalid port! Port must be numeric"));
    QCOMPARE(port().selectedText(), QString("4x"));
  }

  void listenFailureShouldBeShownAndTheWindowStay() {
    ShowActive();
    boost::asio::io_context io;
    const std::uint16_t taken = testing::UnusedPort();
    // This constructor opens, binds and listens at once, so the port is in use until holder is
    // closed.
    boost::asio::ip::tcp::acceptor holder(io,
                                          {boost::asio::ip::tcp::v6(), taken});
    nickname().setText("Bob");
    port().setText(QString::number(taken));

    start_button().click();

    QCOMPARE(recorder_->messages.size(), std::size_t{1});
    QCOMPARE(recorder_->messages.front().icon, QMessageBox::Critical);
    QCOMPARE(recorder_->messages.front().title, QString("Oxli - Brennet"));
    QCOMPARE(recorder_->messages.front().text,
             QString("Could not listen on port %1: another program is already "
                     "using that port")
                 .arg(taken));
    QVERIFY(start().isVisible());
    QVERIFY(!windows_->chat().isVisible());
    QCOMPARE(start().focusWidget(), &port());
    QCOMPARE(port().selectedText(), QString::number(taken));

    // With the port free again, a second click with the same texts must succeed, so a failed
    // attempt may leave nothing behind that blocks a retry. The count stays at one because success
    // shows no message.
    holder.close();
    start_button().click();
    QCOMPARE(recorder_->messages.size(), std::size_t{1});
    QVERIFY(windows_->chat().isVisible());
  }

  void validStartShouldHandOverToTheChatWindow() {
    ShowActive();
    // The end byte typed raw is taken out of the nickname.
    const std::uint16_t port_number =
        testing::StartHosting(*windows_, *recorder_, "  Host\x04 ");
    QVERIFY(port_number != 0);

    QVERIFY(!start().isVisible());
    QWidget& chat = windows_->chat();
    QVERIFY(chat.isVisible());
    // The box shows the cleaned nickname, the same one that appears in the user list.
    QCOMPARE(nickname().text(), QString("Host"));
    QCOMPARE(port().text(), QString::number(port_number));
    const QListWidget& users = *Find<QListWidget>(chat, "lstUsers");
    QCOMPARE(users.count(), 1);
    QCOMPARE(users.item(0)->text(), QString("Host"));
    const QPlainTextEdit& transcript = *Find<QPlainTextEdit>(chat, "rtbChat");
    const QString local_ip =
        QString::fromStdString(base::platform::FirstNonLoopbackIPv4());
    // The whole transcript is compared, so a new start line in the window has to be added here
    // too. No client has connected yet, so these three lines are all there is.
    QCOMPARE(testing::TranscriptLines(transcript),
             (QStringList{QString("> Server started on local IP (%1:%2).")
                              .arg(local_ip)
                              .arg(port_number),
                          QString("> Browsers can join at http://%1:%2/")
                              .arg(local_ip)
                              .arg(port_number),
                          QString("> The room keeps its last 200 messages, "
                                  "joins and leaves in memory, until it "
                                  "closes.")}));
    // Reads the format of the first piece of text in the first line, the one that reports the
    // start.
    const QTextCharFormat format =
        transcript.document()->firstBlock().begin().fragment().charFormat();
    QCOMPARE(format.foreground().color(), QColor(0, 128, 0));
    QVERIFY(format.fontWeight() != QFont::Bold);
    QCOMPARE(chat.focusWidget(), Find<QWidget>(chat, "txtMsg"));
  }

  // With TLS on, the window says what the console says: https:// too, and
  // the certificate in use when Start is pressed. A notice from another
  // thread (a reload's) follows the start lines.
  void tlsStartShouldNameTheCertificateAndTakeNoticesFromAnyThread() {
    QString certificate = "TLS: certificate for first.test";
    windows_->start().SetTlsCertificateText(
        [&certificate] { return certificate.toStdString(); });
    certificate = "TLS: certificate for second.test";
    ShowActive();
    const std::uint16_t port_number =
        testing::StartHosting(*windows_, *recorder_, "Host");
    QVERIFY(port_number != 0);
    const QPlainTextEdit& transcript =
        *Find<QPlainTextEdit>(windows_->chat(), "rtbChat");
    const QString address =
        QString("%1:%2")
            .arg(QString::fromStdString(base::platform::FirstNonLoopbackIPv4()))
            .arg(port_number);
    const QStringList start_lines{
        QString("> Server started on local IP (%1).").arg(address),
        QString("> Browsers can join at http://%1/ or https://%1/")
            .arg(address),
        QString("> TLS: certificate for second.test"),
        QString("> The room keeps its last 200 messages, joins and leaves in "
                "memory, until it closes.")};
    QCOMPARE(testing::TranscriptLines(transcript), start_lines);
    QTextBlock line = transcript.document()->findBlockByNumber(2);
    QCOMPARE(line.begin().fragment().charFormat().foreground().color(),
             QColor(0, 128, 0));

    std::thread([this] {
      windows_->AddNotice("TLS: reloaded, third.test");
    }).join();
    QTRY_COMPARE(testing::TranscriptLines(transcript).size(), 5);
    QCOMPARE(testing::TranscriptLines(transcript).last(),
             QString("TLS: reloaded, third.test"));
    line = transcript.document()->findBlockByNumber(4);
    QCOMPARE(line.begin().fragment().charFormat().foreground().color(),
             QColor(0, 0, 128));
  }

  void realMessageBoxShouldBeModalWithOnlyOk() {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    // ShowMessageBox blocks until the box is closed, so the closing must be arranged beforehand.
    // The timer fires in the box's own event loop, copies what is to be checked while the box is
    // still open, and accepts it so that the call returns.
    QTimer::singleShot(0, [&] {
      // Finding the box as the active modal widget is also the check that it is modal; if it were
      // not, icon would stay NoIcon and the comparison below would fail.
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      icon = box->icon();
      title = box->windowTitle();
      text = box->text();
      buttons = box->standardButtons();
      box->accept();
    });
    ShowMessageBox(&start(), QMessageBox::Critical, "Oxli - Brennet",
                   "<b>as typed</b>");
    QCOMPARE(icon, QMessageBox::Critical);
    QCOMPARE(title, QString("Oxli - Brennet"));
    QCOMPARE(text, QString("<b>as typed</b>"));
    QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  }
};

}  // namespace oxli::ui

QTEST_MAIN(oxli::ui::FrmStartTest)
#include "frm_start_test.moc"
