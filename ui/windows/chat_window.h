#ifndef OXLI_UI_WINDOWS_CHAT_WINDOW_H_
#define OXLI_UI_WINDOWS_CHAT_WINDOW_H_

#include <QString>
#include <QWidget>
#include <functional>
#include <string_view>
#include <vector>

#include "ui/styled_line.h"
#include "ui/windows/flash_window.h"

class QListWidget;
class QLineEdit;
class QPushButton;

namespace oxli::ui {

class TranscriptView;

// Collects a batch of transcript lines, to be shown in one edit.
class LineBatch : public TranscriptSink {
 public:
  void AppendLine(StyledLine line) override {
    lines.push_back(std::move(line));
  }
  std::vector<StyledLine> lines;
};

// What the host's and the client's chat windows share: the transcript, the
// sorted user list, the line typed with its Send button, the layout that
// follows the window's size, and the flash while minimized. GUI thread only.
class ChatWindow : public QWidget {
 public:
  // send gets the typed line and says whether it went; the box is cleared
  // when it did. on_close runs when the window closes.
  ChatWindow(std::function<bool(std::string_view typed)> send,
             FlashFunction flash, std::function<void()> on_close);

  TranscriptSink& transcript();
  void FocusMessageBox();

 protected:
  // The screen's spelling of a name as it came from the wire.
  static QString DisplayName(std::string_view wire_bytes);

  QListWidget& users() { return *lstUsers; }
  QPushButton& send_button() { return *cmdSend; }

  void AddUser(std::string_view wire_name);
  // The entry spelled exactly so.
  void RemoveUser(std::string_view wire_name);
  // The first entry equal to the name apart from case.
  void RemoveUserApartFromCase(std::string_view wire_name);
  // The whole list at once, sorted once.
  void ReplaceUsers(const std::vector<std::string>& wire_names);
  void ShowLines(const std::vector<StyledLine>& lines);
  // One attention request per line that wants one.
  void Flash(int times);

  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // Sends the typed line, unless it is only spaces. The line is shown when
  // the room relays it, so the transcript holds the line that was sent.
  void Send();
  // Fits the controls to the client area, a step at a time.
  void Layout();

  std::function<bool(std::string_view)> send_;
  FlashFunction flash_;
  std::function<void()> on_close_;

  TranscriptView* rtbChat;
  QListWidget* lstUsers;
  QLineEdit* txtMsg;
  QPushButton* cmdSend;
};

}  // namespace oxli::ui

#endif  // OXLI_UI_WINDOWS_CHAT_WINDOW_H_
