/*
 * Builds the chat window from a transcript, a user list, a message box and a button, and links
 * them to the callbacks it was given. Return in the box and a click on the button both lead to
 * Send, which passes the text to send_. Names arrive as wire bytes and go through DisplayName
 * before they reach the list. The constructor sets a first geometry in twips; Layout then works in
 * pixels whenever the window is resized or comes back from being minimized.
 */
#include "ui/windows/chat_window.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QResizeEvent>
#include <QWindowStateChangeEvent>

#include "protocol/display_text.h"
#include "protocol/limits.h"
#include "ui/windows/transcript_view.h"
#include "ui/windows/twips.h"
#include "ui/windows/user_list.h"
#include "ui/windows/window_style.h"

namespace oxli::ui {
namespace {

// A step of the layout that a control refuses is skipped: a negative size.
void SetWidth(QWidget& control, int width) {
  if (width >= 0) control.resize(width, control.height());
}
void SetHeight(QWidget& control, int height) {
  if (height >= 0) control.resize(control.width(), height);
}
void SetLeft(QWidget& control, int left) { control.move(left, control.y()); }
void SetTop(QWidget& control, int top) { control.move(control.x(), top); }

}  // namespace

// The controls have this window as their parent, and Qt deletes children with their parent, so no
// destructor code is needed for them.
ChatWindow::ChatWindow(std::function<bool(std::string_view typed)> send,
                       FlashFunction flash, std::function<void()> on_close)
    : send_(std::move(send)),
      flash_(std::move(flash)),
      on_close_(std::move(on_close)),
      rtbChat(new TranscriptView(this)),
      lstUsers(new QListWidget(this)),
      txtMsg(new QLineEdit(this)),
      cmdSend(new QPushButton(QStringLiteral("&Send"), this)) {
  setWindowIcon(ProgramIcon());
  setFont(WindowFont());
  resize(TwipsToPixels(7935), TwipsToPixels(4215));

  rtbChat->setObjectName(QStringLiteral("rtbChat"));
  rtbChat->setGeometry(TwipsRect(120, 120, 5295, 3255));

  lstUsers->setObjectName(QStringLiteral("lstUsers"));
  lstUsers->setGeometry(TwipsRect(5520, 120, 2295, 3255));
  lstUsers->setSortingEnabled(true);
  SetBoxColours(*lstUsers, kEntryBackground, kEntryText);

  txtMsg->setObjectName(QStringLiteral("txtMsg"));
  txtMsg->setGeometry(TwipsRect(120, 3480, 6495, 645));
  // Qt counts this limit in UTF-16 units, while Send passes on UTF-8, which can be longer in
  // bytes.
  txtMsg->setMaxLength(limits::kMaxHostLineLength);
  SetBoxColours(*txtMsg, kEntryBackground, kEntryText);
  // Lets eventFilter see the box's key presses before the box does.
  txtMsg->installEventFilter(this);

  cmdSend->setObjectName(QStringLiteral("cmdSend"));
  cmdSend->setGeometry(TwipsRect(6720, 3480, 1095, 615));
  cmdSend->setAutoDefault(false);
  connect(cmdSend, &QPushButton::clicked, this, &ChatWindow::Send);

  setTabOrder(rtbChat, lstUsers);
  setTabOrder(lstUsers, txtMsg);
  setTabOrder(txtMsg, cmdSend);
}

TranscriptSink& ChatWindow::transcript() { return *rtbChat; }

void ChatWindow::FocusMessageBox() { txtMsg->setFocus(); }

QString ChatWindow::DisplayName(std::string_view wire_bytes) {
  return QString::fromStdString(protocol::ToDisplayText(wire_bytes));
}

void ChatWindow::AddUser(std::string_view wire_name) {
  // The list takes ownership of the item and, with sorting on, puts it in its sorted place.
  lstUsers->addItem(new UserListItem(DisplayName(wire_name)));
}

void ChatWindow::RemoveUser(std::string_view wire_name) {
  // Decoded the same way as in AddUser, so the text looked for is the text that was listed.
  RemoveListItem(*lstUsers, DisplayName(wire_name));
}

void ChatWindow::RemoveUserApartFromCase(std::string_view wire_name) {
  RemoveListItemApartFromCase(*lstUsers, DisplayName(wire_name));
}

void ChatWindow::ReplaceUsers(const std::vector<std::string>& wire_names) {
  // Inserting into a sorting list costs a search and a shift per entry;
  // thousands of names are added unsorted and sorted once (a quarter less
  // for a full room: bench/client_list_bench.cc).
  lstUsers->setSortingEnabled(false);
  lstUsers->clear();
  for (const std::string& name : wire_names)
    lstUsers->addItem(new UserListItem(DisplayName(name)));
  lstUsers->sortItems();
  // On again so that later AddUser calls keep the order.
  lstUsers->setSortingEnabled(true);
}

void ChatWindow::ShowLines(const std::vector<StyledLine>& lines) {
  rtbChat->AppendLines(lines);
}

void ChatWindow::Flash(int times) {
  for (int i = 0; i < times; ++i) flash_(this);
}

bool ChatWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == txtMsg && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Qt reports the main key as Key_Return and the one on the keypad as Key_Enter.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      Send();
      // True stops the event here, so the box does not handle the key as well.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void ChatWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Layout();
}

void ChatWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange &&
      static_cast<QWindowStateChangeEvent*>(event)->oldState().testFlag(
          Qt::WindowMinimized) &&
      !isMinimized()) {
    // Layout does nothing while the window is minimized, so it is run again once that state ends.
    Layout();
  }
}

void ChatWindow::closeEvent(QCloseEvent* event) {
  // Called before the base class handles the event, and may be empty.
  if (on_close_) on_close_();
  QWidget::closeEvent(event);
}

void ChatWindow::Send() {
  // When send_ returns false the typed text stays for another try. send_ must be set, as calling
  // an empty std::function throws.
  if (!send_(txtMsg->text().toStdString())) return;
  txtMsg->clear();
  txtMsg->setFocus();
}

void ChatWindow::Layout() {
  if (isMinimized()) return;
  // The client area, as the window system reports it.
  const int right = width();
  const int bottom = height();
  // The order matters: later steps read back the sizes the controls really have, so they still
  // line up when a step was skipped. A client area of 600 by 400 gives a transcript of 424 by 336,
  // the list at x 439, the box at y 351 with width 504, and the button at x 519.
  SetWidth(*rtbChat, right - 176);
  SetHeight(*rtbChat, bottom - 64);
  SetHeight(*lstUsers, rtbChat->height());
  SetLeft(*lstUsers, rtbChat->width() + 15);
  SetTop(*txtMsg, rtbChat->height() + 15);
  SetWidth(*txtMsg, right - 96);
  SetTop(*cmdSend, txtMsg->y());
  SetLeft(*cmdSend, txtMsg->width() + 15);
}

}  // namespace oxli::ui
