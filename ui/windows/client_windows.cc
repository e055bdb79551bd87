#include "ui/windows/client_windows.h"

#include <QMetaObject>
#include <QSettings>

#include "client/failure_text.h"
#include "client/join_error.h"
#include "protocol/display_text.h"
#include "ui/trust_texts.h"

namespace oxli::ui {
namespace {

// Where the last join is remembered.
QSettings JoinSettings() {
  return QSettings(QStringLiteral("oxli"), QStringLiteral("join"));
}

QString Text(const std::string& text) {
  return QString::fromStdString(protocol::ToDisplayText(text));
}

bool IsCertificateRefusal(const std::error_code& error) {
  return error == client::JoinError::kCertificateUntrusted ||
         error == client::JoinError::kCertificateChanged;
}

}  // namespace

ClientWindows::ClientWindows(WindowSeams seams, client::ClientTiming timing,
                             client::TlsSettings tls)
    : message_box_(seams.message_box),
      trust_(std::move(seams.trust)),
      password_(std::move(seams.password)),
      events_([this](std::vector<client::ClientEvent> batch) {
        chat_.ShowClientEvents(batch);
      }),
      client_(*this, timing, std::move(tls)),
      chat_(client_, general_, std::move(seams.flash), [this] { Leave(); },
            // Queued: each question waits for an answer, and the batch of
            // events that brought it finishes first.
            {.join_again = [this] { JoinAgain(); },
             .ask_for_name =
                 [this](const QString& why) {
                   QMetaObject::invokeMethod(
                       &join_, [this, why] { AskForAnotherName(why); },
                       Qt::QueuedConnection);
                 },
             .ask_for_password =
                 [this](const QString& why) {
                   QMetaObject::invokeMethod(
                       &chat_, [this, why] { AskForPassword(why); },
                       Qt::QueuedConnection);
                 },
             .certificate_refused =
                 [this](const client::ClientEvent& event) {
                   QMetaObject::invokeMethod(
                       &chat_, [this, event] { CertificateRefused(event); },
                       Qt::QueuedConnection);
                 }}),
      join_(
          [this](const client::Destination& where, const std::string& nickname,
                 const std::optional<std::string>& invite) {
            Join(where, nickname, invite);
          },
          [this] { ShowChat(); }, std::move(seams.message_box)) {
  const QSettings last = JoinSettings();
  join_.Fill(last.value(QStringLiteral("server")).toString(),
             last.value(QStringLiteral("port")).toString(),
             last.value(QStringLiteral("nickname")).toString());
}

// Members are destroyed in reverse order, join_ and chat_ before client_, so without this call the
// client could still be reporting when its windows are gone.
ClientWindows::~ClientWindows() { client_.Leave(); }

void ClientWindows::Deliver(client::ClientEvent event) {
  if (event.kind == client::ClientEvent::Kind::kCertificateRefused) {
    std::lock_guard lock(refusal_mutex_);
    refusal_ = event;
  }
  events_.Push(std::move(event));
}

client::JoinOptions ClientWindows::WithPin(
    client::JoinOptions options, const client::Destination& where) const {
  options.pinned_sha256 =
      where.tls ? pins_.Pinned(where) : std::optional<std::string>();
  return options;
}

void ClientWindows::Join(const client::Destination& where,
                         const std::string& nickname,
                         const std::optional<std::string>& invite) {
  StartJoin({where, nickname, WithPin({.invite = invite}, where)});
}

void ClientWindows::StartJoin(Joining joining) {
  // Set before the first event of the room can be shown.
  general_.SetMyNickname(joining.nickname);
  const Joining copy = joining;
  client_.JoinAsync(joining.where, joining.nickname, joining.options,
                    [this, copy](std::error_code error) {
                      QMetaObject::invokeMethod(
                          &join_, [this, copy, error] { Joined(copy, error); },
                          Qt::QueuedConnection);
                    });
}

void ClientWindows::Joined(const Joining& joining,
                           const std::error_code& error) {
  if (IsCertificateRefusal(error)) {
    const std::optional<client::ClientEvent> refused = TakeRefusal();
    if (refused && TrustAfterRefusal(*refused, joining.where, &join_))
      return StartJoin({joining.where, joining.nickname,
                        WithPin(joining.options, joining.where)});
    return join_.Refused(QString());
  }
  if (!error) {
    joined_ = joining;
    where_ = QString::fromStdString(joining.where.Display());
    QSettings last = JoinSettings();
    last.setValue(QStringLiteral("server"),
                  QString::fromStdString((joining.where.tls ? "tls://" : "") +
                                         joining.where.host));
    last.setValue(QStringLiteral("port"), joining.where.port);
    last.setValue(QStringLiteral("nickname"),
                  QString::fromStdString(joining.nickname));
  }
  join_.Answered(error);
}

bool ClientWindows::TrustAfterRefusal(const client::ClientEvent& refused,
                                      const client::Destination& where,
                                      QWidget* parent) {
  if (!refused.pinned.empty()) {
    message_box_(parent, QMessageBox::Warning, QStringLiteral("Oxli"),
                 Text(ChangedCertificateText(
                     refused.where, refused.pinned, refused.fingerprint,
                     client::RemovePinAdvice(pins_, where))));
    return false;
  }
  if (!trust_(parent, QString::fromStdString(refused.where),
              QString::fromStdString(refused.fingerprint))) {
    return false;
  }
  pins_.Pin(where, refused.fingerprint);
  return true;
}

std::optional<client::ClientEvent> ClientWindows::TakeRefusal() {
  std::lock_guard lock(refusal_mutex_);
  return std::exchange(refusal_, std::nullopt);
}

void ClientWindows::JoinAgain() {
  if (!joined_) return;
  joined_->options = WithPin(joined_->options, joined_->where);
  client_.JoinAsync(joined_->where, joined_->nickname, joined_->options,
                    [this](std::error_code error) {
                      QMetaObject::invokeMethod(
                          &chat_, [this, error] { JoinedAgain(error); },
                          Qt::QueuedConnection);
                    });
}

void ClientWindows::JoinedAgain(const std::error_code& error) {
  if (!error || !joined_) return;
  if (IsCertificateRefusal(error)) {
    const std::optional<client::ClientEvent> refused = TakeRefusal();
    if (refused && TrustAfterRefusal(*refused, joined_->where, &chat_))
      return JoinAgain();
  }
  ModGeneral::AddChatLine(
      chat_.transcript(), colours::kNavy,
      "> " + client::ConnectFailureText(joined_->where, error) + ".");
  chat_.ShowJoinAgain(true);
}

void ClientWindows::CertificateRefused(const client::ClientEvent& event) {
  if (!joined_ || event.pinned.empty()) return;
  // Met on reconnecting: the person hears of it at once, not only in the
  // transcript.
  TakeRefusal();
  message_box_(&chat_, QMessageBox::Warning, QStringLiteral("Oxli"),
               Text(ChangedCertificateText(
                   event.where, event.pinned, event.fingerprint,
                   client::RemovePinAdvice(pins_, joined_->where))));
}

void ClientWindows::AskForPassword(const QString& why) {
  if (!joined_) return;
  const std::optional<QString> password = password_(
      &chat_, where_,
      why.isEmpty() ? QStringLiteral("This room wants a password.") : why);
  if (!password) return;
  joined_->options.password = password->toStdString();
  chat_.ShowJoinAgain(false);
  JoinAgain();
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
