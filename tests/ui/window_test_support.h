#ifndef OXLI_TESTS_UI_WINDOW_TEST_SUPPORT_H_
#define OXLI_TESTS_UI_WINDOW_TEST_SUPPORT_H_

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "ui/windows/host_windows.h"

class QPlainTextEdit;

namespace oxli::testing {

struct ShownMessage {
  QMessageBox::Icon icon;
  QString title;
  QString text;
};

// Seams that record message boxes and count flashes instead of showing
// anything. Outlive the windows they are given to.
class SeamRecorder {
 public:
  ui::WindowSeams seams();

  std::vector<ShownMessage> messages;
  int flashes = 0;
  // Questions asked, and the answer each gets.
  std::vector<ShownMessage> questions;
  bool answer = false;
  // Whether to trust a certificate: where and the fingerprint shown.
  std::vector<std::pair<QString, QString>> trust_questions;
  bool trust_answer = false;
  // Passwords asked for (where, why), and the answers in turn: a null
  // QString, or none left, is Cancel.
  std::vector<std::pair<QString, QString>> password_questions;
  QStringList passwords;
};

// Fresh windows with recording seams for each test function: call Open from
// init() and Close from cleanup().
class WindowsFixture {
 protected:
  void Open() {
    recorder_ = std::make_unique<SeamRecorder>();
    windows_ = std::make_unique<ui::HostWindows>(recorder_->seams());
  }
  void Close() {
    windows_.reset();
    recorder_.reset();
  }

  std::unique_ptr<SeamRecorder> recorder_;
  std::unique_ptr<ui::HostWindows> windows_;
};

// The control of the window with that objectName; nullptr when there is none.
template <typename Control>
Control* Find(QWidget& window, const char* name) {
  return window.findChild<Control*>(QString::fromLatin1(name));
}

// Types the nickname and a free port into the start window and presses
// Start; when another process took the port meanwhile, tries again with
// another, a few times. Returns the port, or 0 when no start succeeded.
std::uint16_t StartHosting(ui::HostWindows& windows, SeamRecorder& recorder,
                           const QString& nickname);

// The transcript's lines as plain text.
QStringList TranscriptLines(const QPlainTextEdit& transcript);

}  // namespace oxli::testing

#endif  // OXLI_TESTS_UI_WINDOW_TEST_SUPPORT_H_
