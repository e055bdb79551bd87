// The client's windows against hosts played by the test, one over real TLS
// on loopback: a certificate asked about once and pinned, a changed one
// refused with the warning, a password asked for and sent on the rejoin,
// and a pasted invite link; and the two dialogs themselves.
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <memory>
#include <string>

#include "client/pin_store.h"
#include "tests/support/scripted_host.h"
#include "tests/support/tls_scripted_host.h"
#include "tests/support/wire_notation.h"
#include "tests/ui/window_test_support.h"
#include "ui/windows/access_dialogs.h"
#include "ui/windows/client_windows.h"

namespace oxli::ui {

using testing::Find;
using testing::Wire;

constexpr client::ClientTiming kQuickTiming{
    .first_pause = std::chrono::milliseconds(20),
    .longest_pause = std::chrono::milliseconds(80),
    .connect_timeout = std::chrono::milliseconds(2000),
};

const std::string kJoin = Wire("CON|ada|oxli/1#");
const std::string kPasswordOffer =
    "OXL|1|8071|seq time history bye password invite#";

class ClientAccessTest : public QObject {
  Q_OBJECT

 private:
  FrmJoin& join() { return windows_->join(); }
  FrmClientChat& chat() { return windows_->chat(); }
  QLineEdit& box(const char* name) { return *Find<QLineEdit>(join(), name); }

  void Type(const QString& server, std::uint16_t port) {
    box("txtServer").setText(server);
    box("txtPort").setText(QString::number(port));
    box("txtNickname").setText(QStringLiteral("ada"));
    QTest::keyClick(&box("txtNickname"), Qt::Key_Return);
  }

  void OpenWindows() {
    recorder_ = std::make_unique<testing::SeamRecorder>();
    windows_ =
        std::make_unique<ClientWindows>(recorder_->seams(), kQuickTiming);
    join().show();
    QVERIFY(QTest::qWaitForWindowExposed(&join()));
  }

 private slots:
  void initTestCase() {
    QVERIFY(settings_.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       settings_.path());
  }
  void init() { OpenWindows(); }
  void cleanup() {
    windows_.reset();
    recorder_.reset();
  }

  void aCertificateTrustedOnceShouldBePinnedForTheNextJoins() {
    testing::TlsScriptedHost host(testing::LoopbackCertificate());
    const client::Destination where = host.destination();
    client::PinStore().Remove(where);
    recorder_->trust_answer = true;
    Type(QStringLiteral("tls://127.0.0.1"), where.port);
    // Asked first, with nothing sent; then joined with the pin.
    std::unique_ptr<testing::TlsScriptedHost::Side> side = host.Accept();
    QVERIFY(side != nullptr);
    QCOMPARE(side->ReadToEnd(), std::optional<std::string>(""));
    QTRY_COMPARE(recorder_->trust_questions.size(), std::size_t{1});
    QCOMPARE(recorder_->trust_questions[0].first,
             QString::fromStdString(host.where()));
    QCOMPARE(recorder_->trust_questions[0].second,
             QString::fromStdString(testing::LoopbackCertificate().sha256));
    side = host.Accept();
    QVERIFY(side != nullptr);
    QCOMPARE(side->ReadUntil(kJoin), kJoin);
    QTRY_VERIFY(chat().isVisible());
    QCOMPARE(client::PinStore().Pinned(where),
             testing::LoopbackCertificate().sha256);
    QCOMPARE(box("txtServer").text(), QStringLiteral("tls://127.0.0.1"));

    // The next windows join at once.
    side->Close();
    side.reset();
    cleanup();
    OpenWindows();
    Type(QStringLiteral("tls://127.0.0.1"), where.port);
    side = host.Accept();
    QVERIFY(side != nullptr);
    QCOMPARE(side->ReadUntil(kJoin), kJoin);
    QTRY_VERIFY(chat().isVisible());
    QVERIFY(recorder_->trust_questions.empty());
  }

  void cancelShouldSendNothingAndPinNothing() {
    testing::TlsScriptedHost host(testing::LoopbackCertificate());
    const client::Destination where = host.destination();
    client::PinStore().Remove(where);
    recorder_->trust_answer = false;
    Type(QStringLiteral("tls://127.0.0.1"), where.port);
    std::unique_ptr<testing::TlsScriptedHost::Side> side = host.Accept();
    QVERIFY(side != nullptr);
    QCOMPARE(side->ReadToEnd(), std::optional<std::string>(""));
    QTRY_COMPARE(recorder_->trust_questions.size(), std::size_t{1});
    QTRY_VERIFY(Find<QPushButton>(join(), "cmdJoin")->isEnabled());
    QVERIFY(recorder_->messages.empty());
    QCOMPARE(client::PinStore().Pinned(where), std::nullopt);
    QVERIFY(!chat().isVisible());
  }

  void aChangedCertificateShouldBeRefusedWithTheWarning() {
    testing::TlsScriptedHost host(testing::RenewedLoopbackCertificate());
    const client::Destination where = host.destination();
    client::PinStore().Pin(where, testing::LoopbackCertificate().sha256);
    Type(QStringLiteral("tls://127.0.0.1"), where.port);
    std::unique_ptr<testing::TlsScriptedHost::Side> side = host.Accept();
    QVERIFY(side != nullptr);
    QCOMPARE(side->ReadToEnd(), std::optional<std::string>(""));
    QTRY_COMPARE(recorder_->messages.size(), std::size_t{1});
    const testing::ShownMessage& warning = recorder_->messages[0];
    QCOMPARE(warning.icon, QMessageBox::Warning);
    QVERIFY2(warning.text.startsWith("WARNING: the certificate of " +
                                     QString::fromStdString(host.where()) +
                                     " has changed!"),
             qPrintable(warning.text));
    QVERIFY(warning.text.contains(
        QString::fromStdString(testing::LoopbackCertificate().sha256)));
    QVERIFY(warning.text.contains(
        QString::fromStdString(testing::RenewedLoopbackCertificate().sha256)));
    QVERIFY(warning.text.contains("remove the line"));
    QVERIFY(recorder_->trust_questions.empty());
    QTRY_VERIFY(Find<QPushButton>(join(), "cmdJoin")->isEnabled());
    // The pin stays until the person removes it.
    QCOMPARE(client::PinStore().Pinned(where),
             testing::LoopbackCertificate().sha256);
  }

  void aPasswordShouldBeAskedForAndSentOnTheRejoin() {
    testing::ScriptedHost host;
    recorder_->passwords = {QStringLiteral("sesame"), QString()};
    Type(QStringLiteral("127.0.0.1"), host.destination().port);
    std::unique_ptr<testing::LoopbackClient> side = host.AcceptJoin("ada");
    QVERIFY(side != nullptr);
    side->Send(Wire(kPasswordOffer + "BYE|password|A password is needed.#"));
    QTRY_COMPARE(recorder_->password_questions.size(), std::size_t{1});
    QCOMPARE(recorder_->password_questions[0].second,
             QStringLiteral("A password is needed."));
    side = host.Accept(testing::LoopbackClient::kPatience);
    QVERIFY(side != nullptr);
    const std::string with_password = Wire("CON|ada|oxli/1|password=sesame#");
    QCOMPARE(side->ReadUntil(with_password), with_password);
    // Wrong: asked again; Cancel leaves "Join again".
    side->Send(Wire(kPasswordOffer + "BYE|password|Wrong password.#"));
    QTRY_COMPARE(recorder_->password_questions.size(), std::size_t{2});
    QCOMPARE(recorder_->password_questions[1].second,
             QStringLiteral("Wrong password."));
    QTRY_VERIFY(Find<QPushButton>(chat(), "cmdJoinAgain")->isVisible());
  }

  void aPastedInviteLinkShouldJoinWithItsInvite() {
    testing::ScriptedHost host;
    Type("http://127.0.0.1:" + QString::number(host.destination().port) +
             "/#invite=tok-7",
         4800);
    std::unique_ptr<testing::LoopbackClient> side =
        host.Accept(testing::LoopbackClient::kPatience);
    QVERIFY(side != nullptr);
    const std::string with_invite = Wire("CON|ada|oxli/1|invite=tok-7#");
    QCOMPARE(side->ReadUntil(with_invite), with_invite);
    QCOMPARE(box("txtServer").text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(box("txtPort").text(), QString::number(host.destination().port));
  }

  void theTrustQuestionShouldShowTheFingerprintAndItsTwoAnswers() {
    const QString fingerprint =
        QString::fromStdString(testing::LoopbackCertificate().sha256);
    for (const char* answer : {"cmdTrust", "cmdCancel"}) {
      std::unique_ptr<QMessageBox> box = MakeTrustBox(
          nullptr, QStringLiteral("room.example:4800"), fingerprint);
      QVERIFY(box->text().contains(fingerprint));
      QVERIFY(box->text().contains("room.example:4800"));
      auto* trust = box->findChild<QPushButton*>("cmdTrust");
      auto* cancel = box->findChild<QPushButton*>("cmdCancel");
      QVERIFY(trust != nullptr && cancel != nullptr);
      QCOMPARE(trust->text(), QStringLiteral("Trust this room"));
      QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
      QCOMPARE(box->defaultButton(), cancel);
      box->open();
      QVERIFY(QTest::qWaitForWindowExposed(box.get()));
      box->findChild<QPushButton*>(answer)->click();
      QCOMPARE(box->clickedButton(), box->findChild<QPushButton*>(answer));
    }
  }

  void thePasswordBoxShouldShowNothingTyped() {
    PasswordDialog dialog(nullptr, QStringLiteral("room.example:4800"),
                          QStringLiteral("Wrong password."));
    dialog.open();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* password = dialog.findChild<QLineEdit*>("txtPassword");
    QVERIFY(password != nullptr);
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    QVERIFY(dialog.findChild<QLabel*>("lblWhy")->text().startsWith(
        "Wrong password."));
    QTest::keyClicks(password, QStringLiteral("se same"));
    QTest::keyClick(password, Qt::Key_Return);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.password(), QStringLiteral("se same"));
  }

 private:
  QTemporaryDir settings_;
  std::unique_ptr<testing::SeamRecorder> recorder_;
  std::unique_ptr<ClientWindows> windows_;
};

}  // namespace oxli::ui

QTEST_MAIN(oxli::ui::ClientAccessTest)
#include "client_access_test.moc"
