#include "ui/windows/frm_client_chat.h"

#include <QPushButton>
#include <QResizeEvent>
#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "protocol/display_text.h"
#include "ui/client_lines.h"
#include "ui/timestamp.h"

namespace oxli::ui {
namespace {

// Puts the time of the event in front of its line, in a quieter colour.
class TimedLines : public TranscriptSink {
 public:
  // Keeps a reference to the sink, which must outlive this object.
  TimedLines(TranscriptSink& lines,
             std::optional<std::chrono::system_clock::time_point> when)
      : lines_(lines), when_(when) {}

  void AppendLine(StyledLine line) override {
    // An event without a time passes its line on unchanged.
    if (when_)
      line.insert(line.begin(),
                  StyledRun{LocalHourMinute(*when_) + " ", colours::kGrey});
    lines_.AppendLine(std::move(line));
  }

 private:
  TranscriptSink& lines_;
  std::optional<std::chrono::system_clock::time_point> when_;
};

}  // namespace

FrmClientChat::FrmClientChat(client::ChatClient& client,
                             const ModGeneral& general, FlashFunction flash,
                             std::function<void()> on_close, Actions actions)
    : ChatWindow(
          [&client](std::string_view typed) { return client.SendLine(typed); },
          std::move(flash), std::move(on_close)),
      general_(general),
      actions_(std::move(actions)),
      cmdJoinAgain(new QPushButton(QStringLiteral("&Join again"), this)) {
  setObjectName(QStringLiteral("frmClientChat"));
  cmdJoinAgain->setObjectName(QStringLiteral("cmdJoinAgain"));
  cmdJoinAgain->setAutoDefault(false);
  cmdJoinAgain->hide();
  // The button goes before join_again runs, so a second click cannot start another join; a failed
  // attempt brings it back through ShowJoinAgain(true).
  connect(cmdJoinAgain, &QPushButton::clicked, this, [this] {
    ShowJoinAgain(false);
    if (actions_.join_again) actions_.join_again();
  });
}

void FrmClientChat::ShowClientEvents(
    const std::vector<client::ClientEvent>& events) {
  using Kind = client::ClientEvent::Kind;
  LineBatch batch;
  int flashes = 0;
  for (const client::ClientEvent& event : events) {
    switch (event.kind) {
      case Kind::kUserList:
        ReplaceUsers(event.names);
        break;
      case Kind::kJoined:
        if (!event.replayed) AddUser(event.nickname);
        break;
      case Kind::kLeft:
        if (!event.replayed && !event.nickname.empty())
          RemoveUserApartFromCase(event.nickname);
        break;
      case Kind::kDisconnected:
        // The list starts again from the room's next one.
        ReplaceUsers({});
        break;
      case Kind::kMessage:
        if (!event.replayed && isMinimized() &&
            !general_.IsOwnNickname(event.nickname))
          ++flashes;
        break;
      case Kind::kSentAway:
        ReplaceUsers({});
        break;
      case Kind::kCertificateRefused:
        // Only the person can end a refusal: join again once it is sorted.
        ReplaceUsers({});
        if (!event.first_join) ShowJoinAgain(true);
        break;
      case Kind::kConnected:
        ShowJoinAgain(false);
        break;
      case Kind::kConnectFailed:
      case Kind::kReconnecting:
      case Kind::kEarlierMessages:
      case Kind::kMissedMessages:
      case Kind::kLineDropped:
      case Kind::kRoomKeeps:
      case Kind::kCertificateTrusted:
        break;
    }
    TimedLines lines(batch, event.when);
    AddClientLine(event, general_, lines);
  }
  ShowLines(batch.lines);
  Flash(flashes);
  // After the lines, so the transcript says why before a question comes.
  for (const client::ClientEvent& event : events) {
    if (event.kind == Kind::kSentAway) SentAway(event);
    if (event.kind == Kind::kCertificateRefused && !event.first_join &&
        actions_.certificate_refused) {
      actions_.certificate_refused(event);
    }
  }
}

void FrmClientChat::SentAway(const client::ClientEvent& event) {
  using protocol::ByeCode;
  if (event.code == ByeCode::kKicked) return ShowJoinAgain(true);
  if (event.code == ByeCode::kPassword) {
    // Shown until a password lets the person in; a Cancel leaves it.
    ShowJoinAgain(true);
    if (actions_.ask_for_password) {
      actions_.ask_for_password(
          QString::fromStdString(protocol::ToDisplayText(event.text)));
    }
    return;
  }
  if (event.code == ByeCode::kNameTaken ||
      event.code == ByeCode::kNameReserved ||
      event.code == ByeCode::kNameInvalid) {
    if (actions_.ask_for_name) {
      actions_.ask_for_name(
          QString::fromStdString(protocol::ToDisplayText(SentAwayText(event))));
    }
  }
}

// The two buttons share one place and exactly one is set visible, so the place is copied before
// the swap.
void FrmClientChat::ShowJoinAgain(bool shown) {
  cmdJoinAgain->setGeometry(send_button().geometry());
  cmdJoinAgain->setVisible(shown);
  send_button().setVisible(!shown);
}

void FrmClientChat::resizeEvent(QResizeEvent* event) {
  // The base class goes first, so that the geometry copied below is the one Send has after its
  // layout.
  ChatWindow::resizeEvent(event);
  cmdJoinAgain->setGeometry(send_button().geometry());
}

void FrmClientChat::changeEvent(QEvent* event) {
  ChatWindow::changeEvent(event);
  cmdJoinAgain->setGeometry(send_button().geometry());
}

}  // namespace oxli::ui
