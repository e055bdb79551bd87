/*
 * Ties the network client to the join window and the chat window. Room events go from Deliver
 * through events_ to chat_ in batches, while the answers to JoinAsync come back as calls queued to
 * the GUI thread. A first join starts in join_, passes through Join and Joined, and returns to
 * join_, which then calls ShowChat. joined_ keeps the last room entered for JoinAgain, and Leave
 * shuts everything down when the chat window closes.
 */
#include "ui/windows/client_windows.h"

#include <QMetaObject>
#include <QSettings>

#include "client/failure_text.h"

namespace oxli::ui {
namespace {

// Where the last join is remembered.
QSettings JoinSettings() {
  return QSettings(QStringLiteral("oxli"), QStringLiteral("join"));
}

}  // namespace

ClientWindows::ClientWindows(WindowSeams seams, client::ClientTiming timing)
    : events_([this](std::vector<client::ClientEvent> batch) {
        chat_.ShowClientEvents(batch);
      }),
      client_(*this, timing),
      chat_(client_, general_, std::move(seams.flash), [this] { Leave(); },
            {.join_again = [this] { JoinAgain(); },
             // Queued: the question waits for OK, and the batch of events
             // that brought it finishes first.
             .ask_for_name =
                 [this](const QString& why) {
                   QMetaObject::invokeMethod(
                       &join_, [this, why] { AskForAnotherName(why); },
                       Qt::QueuedConnection);
                 }}),
      join_([this](const client::Destination& where,
                   const std::string& nickname) { Join(where, nickname); },
            [this] { ShowChat(); }, std::move(seams.message_box)) {
  // A first run finds no settings, so Fill gets empty strings and leaves the boxes as they are.
  const QSettings last = JoinSettings();
  join_.Fill(last.value(QStringLiteral("server")).toString(),
             last.value(QStringLiteral("port")).toString(),
             last.value(QStringLiteral("nickname")).toString());
}

// Members are destroyed in reverse order, join_ and chat_ before client_, so without this call the
// client could still be reporting when its windows are gone.
ClientWindows::~ClientWindows() { client_.Leave(); }

void ClientWindows::Deliver(client::ClientEvent event) {
  events_.Push(std::move(event));
}

void ClientWindows::Join(const client::Destination& where,
                         const std::string& nickname) {
  // Set before the first event of the room can be shown.
  general_.SetMyNickname(nickname);
  // The callback holds copies of where and nickname, since the references may have ended by the
  // time the answer comes.
  client_.JoinAsync(
      where, nickname, [this, where, nickname](std::error_code error) {
        QMetaObject::invokeMethod(
            &join_,
            [this, where, nickname, error] { Joined(where, nickname, error); },
            Qt::QueuedConnection);
      });
}

void ClientWindows::Joined(const client::Destination& where,
                           const std::string& nickname,
                           const std::error_code& error) {
  if (!error) {
    joined_ = Joining{where, nickname};
    where_ = QString::fromStdString(where.Display());
    QSettings last = JoinSettings();
    last.setValue(QStringLiteral("server"), QString::fromStdString(where.host));
    last.setValue(QStringLiteral("port"), where.port);
    last.setValue(QStringLiteral("nickname"), QString::fromStdString(nickname));
  }
  // Comes last because on success it runs ShowChat, which reads where_ for the title.
  join_.Answered(error);
}

void ClientWindows::JoinAgain() {
  if (!joined_) return;
  client_.JoinAsync(joined_->where, joined_->nickname,
                    [this](std::error_code error) {
                      QMetaObject::invokeMethod(
                          &chat_, [this, error] { JoinedAgain(error); },
                          Qt::QueuedConnection);
                    });
}

void ClientWindows::JoinedAgain(const std::error_code& error) {
  // A success needs nothing here: the kConnected event puts Send back.
  if (!error || !joined_) return;
  ModGeneral::AddChatLine(
      chat_.transcript(), colours::kNavy,
      "> " + client::ConnectFailureText(joined_->where, error) + ".");
  chat_.ShowJoinAgain(true);
}

// Hides the chat window rather than closing it, since a close would run Leave.
void ClientWindows::AskForAnotherName(const QString& why) {
  chat_.hide();
  join_.show();
  join_.AskForAnotherNickname(why);
}

void ClientWindows::ShowChat() {
  chat_.setWindowTitle(QStringLiteral("Oxli - ") + where_);
  chat_.show();
  chat_.FocusMessageBox();
  join_.hide();
}

void ClientWindows::Leave() {
  // Closing chat_ below can run on_close, which is Leave again; a false answer ends that second
  // call.
  if (!general_.BeginShutdown()) return;
  client_.Leave();
  chat_.close();
  join_.close();
}

}  // namespace oxli::ui
