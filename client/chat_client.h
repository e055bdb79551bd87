#ifndef OXLI_CLIENT_CHAT_CLIENT_H_
#define OXLI_CLIENT_CHAT_CLIENT_H_

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "client/client_view.h"
#include "client/destination.h"
#include "client/join_options.h"

namespace oxli::client {

struct ClientTiming {
  // The pause before the first attempt to reconnect; it doubles after each
  // failed attempt up to longest_pause, and starts again once in the room.
  std::chrono::milliseconds first_pause{1000};
  std::chrono::milliseconds longest_pause{30000};
  // An attempt that neither connects nor fails by then fails as timed out.
  std::chrono::milliseconds connect_timeout{10000};
  // How long leaving waits for queued lines to go out and the host to close.
  std::chrono::milliseconds leave_patience{5000};
};

// One person in a room, on a network thread of its own. Joins, shows what the
// room sends (nothing of its own making, so the transcript is the room's
// order), sends the person's lines, and when the host is lost reconnects by
// itself with a growing pause. A host that says why it closes may send the
// client away for good (ClientEvent::kSentAway): it then waits to be asked
// to join again. The public methods are safe to call from any
// thread except the network thread (they may wait for it; a call from there
// stops the program); the view is called on the network thread.
class ChatClient {
 public:
  explicit ChatClient(ClientView& view, ClientTiming timing = {},
                      TlsSettings tls = {});
  // Leaves, if that has not happened yet.
  ~ChatClient();

  ChatClient(const ChatClient&) = delete;
  ChatClient& operator=(const ChatClient&) = delete;

  // The answer to a first join: no error once "CON" is on its way.
  using JoinAnswer = std::function<void(std::error_code error)>;

  // Connects (over TLS when where says so, checking the certificate) and
  // sends "CON" with nickname, asking for the extension (and, after a lost
  // connection, for what was missed), with the options' secrets; answered
  // runs on the network thread with the outcome (at once on the calling
  // thread when the client has left). After a success the client stays in
  // the room, reconnecting when it must; after a failure it does nothing
  // until asked to join again. A refused certificate or a secret that would
  // go in the clear fail as JoinError, before anything is sent.
  void JoinAsync(const Destination& where, std::string nickname,
                 JoinOptions options, JoinAnswer answered);
  void JoinAsync(const Destination& where, std::string nickname,
                 JoinAnswer answered) {
    JoinAsync(where, std::move(nickname), {}, std::move(answered));
  }
  // The same, waiting for the answer.
  std::error_code Join(const Destination& where, std::string nickname,
                       JoinOptions options = {});

  // The person's line as "MSG": framing bytes are taken out, and a line that
  // is then empty or only spaces is not sent (false). Nor is a line while
  // the client is not in the room (false), so a window keeps it to send
  // again; one that the connection takes with it when it goes is lost with
  // it. Does not wait.
  bool SendLine(std::string_view typed);

  // As many lines as a client keeps while it is away.
  static constexpr std::size_t kMaxKeptLines = 100;

  // As SendLine, but a line typed while the client is not in the room is
  // kept and sent once it is back, right after its "CON"; past
  // kMaxKeptLines the oldest goes, told as ClientEvent::kLineDropped. False
  // only for a line that is empty or only spaces. Does not wait.
  bool SendOrKeepLine(std::string_view typed);

  // Stops reconnecting, sends what is queued, ends the connection and stops
  // the network thread; waits for all of it, at most about
  // ClientTiming::leave_patience. Later calls do nothing.
  void Leave();

 private:
  // The connection, its timers and every state of the room, on the network
  // thread.
  struct Network;
  std::unique_ptr<Network> network_;
  bool left_ = false;  // the calling thread's
};

}  // namespace oxli::client

#endif  // OXLI_CLIENT_CHAT_CLIENT_H_
