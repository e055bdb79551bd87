#ifndef OXLI_HOST_CHAT_HOST_H_
#define OXLI_HOST_CHAT_HOST_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "host/access/invites.h"
#include "host/access/room_password.h"
#include "host/room/room_limits.h"
#include "host/room/room_view.h"
#include "protocol/limits.h"

namespace oxli::host {

namespace tls {
class ReloadableTls;
}  // namespace tls

// What the room keeps of its events; 0 in a number means no bound.
struct HistoryOptions {
  // The newest events kept in memory and shown to a newcomer; 0 keeps none.
  int events = limits::kDefaultHistoryEvents;
  // An SQLite file that keeps them across restarts; empty: memory only.
  std::string file;
  int days = limits::kDefaultHistoryDays;
  int max_events = limits::kDefaultHistoryMax;
};

// The room on its own network thread. All room state lives on that thread.
// Every method here is safe from any thread but the network thread itself
// (those that answer wait for it). RoomView is called on the network thread.
class ChatHost {
 public:
  // request_deadline: how long an HTTP request on the room's port may take.
  explicit ChatHost(
      RoomView& view, RoomLimits limits = {},
      std::chrono::milliseconds request_deadline = limits::kRequestDeadline);
  ~ChatHost();

  ChatHost(const ChatHost&) = delete;
  ChatHost& operator=(const ChatHost&) = delete;

  // From the next StartListening on, listens on this address only (IPv4 or
  // IPv6 as text, see IsIpAddress); nullopt (the default): on every
  // interface. Does not wait. Call it from the thread that starts the host,
  // which LocalIP then answers.
  void SetListenAddress(std::optional<std::string> address);

  // Names, beside the machine's own names and addresses, by which browsers
  // may reach the room's WebSocket (see OwnHostNames). Does not wait.
  void SetWebNames(std::vector<std::string> names);

  // Serves TLS on the room's port beside plain connections: each new TLS
  // connection gets the pair tls holds at that moment. Before
  // StartListening; does not wait.
  void UseTls(std::shared_ptr<tls::ReloadableTls> tls);
  // Plain connections other than from loopback are refused: a plain room
  // client is closed, a plain HTTP request is answered with a redirect to
  // https on the same port. Connections over TLS never are. Before
  // StartListening; does not wait.
  void RequireTls(bool required);

  // Where the room numbers and keeps its events, before StartListening;
  // waits for the answer. The reason when the file cannot be used (damaged,
  // not writable, not a history file).
  std::optional<std::string> UseHistory(const HistoryOptions& options);
  // What the room keeps: the options of the last UseHistory that worked;
  // on the thread that called it.
  const HistoryOptions& history() const { return history_; }

  // Makes the room a password room, before StartListening: from then on a
  // client joins only with the password or an invite (plain clients, which
  // cannot send either, never). The host keeps only the password's hash.
  // invite_clock says when invites end. Does not wait; on the thread that
  // starts the host.
  using InviteClock = std::function<std::chrono::system_clock::time_point()>;
  void UsePassword(access::RoomPassword password,
                   InviteClock invite_clock = &std::chrono::system_clock::now);
  bool HasPassword() const { return invites_ != nullptr; }

  // Invites to a password room, each safe from any thread and answered at
  // once. A made invite's token is in the answer and nowhere else; nullopt
  // without a password, where anyone may join.
  std::optional<access::Invites::Made> MakeInvite(
      const access::InviteRequest& request);
  // Those that may still admit someone; empty without a password.
  std::vector<access::Invites::Listed> ListInvites();
  // False when no invite that may still admit someone has that id.
  bool RevokeInvite(int id);

  // Whether the room's port serves TLS too: links to the room then begin
  // with https://.
  // On the thread that called UseTls.
  bool ServesTls() const { return serves_tls_; }

  // Full reset, then listens; waits for the answer. On success the host is
  // in the room under nickname.
  std::error_code StartListening(std::uint16_t port, std::string nickname);

  // The host's own chat line. Framing bytes are taken out; a line that is
  // then empty or only spaces is not sent, and false is returned. Does not
  // wait.
  bool SendHostLine(std::string_view typed);

  // The host's hand (see HostCommands); each answers in the transcript and
  // none waits.
  void Kick(std::string_view name);
  void Ban(std::string_view name_or_address);
  void Unban(std::string_view address);
  void ListBans();
  void Who();

  // Tells the extension's clients that the room closes, closes every
  // socket, and stops the network thread. Later calls do nothing.
  void Shutdown();

  // Where clients reach the host: the address it listens on when one was
  // set, else the machine's first non-loopback IPv4 address, or 127.0.0.1.
  std::string LocalIP() const;

 private:
  // Posts a call on the room to the network thread.
  template <typename Call>
  void OnRoom(Call call);

  struct Network;
  std::unique_ptr<Network> network_;
  // The listen address when it names one interface; empty otherwise.
  std::string shown_address_;
  bool serves_tls_ = false;
  HistoryOptions history_;
  // Set once, before the host starts, and safe from any thread after.
  std::shared_ptr<access::Invites> invites_;
};

// Whether text is an IPv4 or IPv6 address that SetListenAddress takes.
bool IsIpAddress(const std::string& text);

}  // namespace oxli::host

#endif  // OXLI_HOST_CHAT_HOST_H_
