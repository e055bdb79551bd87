#include "tests/ui/window_test_support.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>

#include "tests/support/loopback_client.h"

namespace oxli::testing {

ui::WindowSeams SeamRecorder::seams() {
  return {
      [this](QWidget*, QMessageBox::Icon icon, const QString& title,
             const QString& text) {
        messages.push_back({icon, title, text});
      },
      [this](QWidget*) { ++flashes; },
      [this](QWidget*, const QString& title, const QString& text) {
        questions.push_back({QMessageBox::Question, title, text});
        return answer;
      },
      [this](QWidget*, const QString& where, const QString& fingerprint) {
        trust_questions.push_back({where, fingerprint});
        return trust_answer;
      },
      [this](QWidget*, const QString& where,
             const QString& why) -> std::optional<QString> {
        password_questions.push_back({where, why});
        if (passwords.isEmpty()) return std::nullopt;
        const QString given = passwords.takeFirst();
        if (given.isNull()) return std::nullopt;
        return given;
      },
  };
}

std::uint16_t StartHosting(ui::HostWindows& windows, SeamRecorder& recorder,
                           const QString& nickname) {
  return ListenOnUnusedPort([&](std::uint16_t port) {
    Find<QLineEdit>(windows.start(), "txtNickname")->setText(nickname);
    Find<QLineEdit>(windows.start(), "txtPort")->setText(QString::number(port));
    // A failed start is recognised by a new message box, so the count before the click is compared
    // with the one after.
    const std::size_t messages_before = recorder.messages.size();
    Find<QPushButton>(windows.start(), "cmdStart")->click();
    return recorder.messages.size() == messages_before;
  });
}

QStringList TranscriptLines(const QPlainTextEdit& transcript) {
  QStringList lines;
  for (QTextBlock block = transcript.document()->begin(); block.isValid();
       block = block.next()) {
    lines << block.text();
  }
  // An empty document still has one empty block; it is reported as no lines, and so is a lone
  // blank line.
  if (lines == QStringList{QString()}) return {};
  return lines;
}

}  // namespace oxli::testing
