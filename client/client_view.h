#ifndef OXLI_CLIENT_CLIENT_VIEW_H_
#define OXLI_CLIENT_CLIENT_VIEW_H_

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "protocol/extension.h"

namespace oxli::client {

// One thing the client tells the screen, as a value that can cross threads.
// Names and texts are the bytes as they came from the wire.
struct ClientEvent {
  enum class Kind {
    kConnected,        // where: in the room (again); "CON" went out
    kDisconnected,     // where, text: the reason, in plain words
    kConnectFailed,    // where, text: what failed and why ("Could not find
                       // HOST: no such name"); a later attempt follows
    kReconnecting,     // where, delay: the pause before the next attempt
    kJoined,           // nickname
    kLeft,             // nickname
    kMessage,          // nickname, text
    kUserList,         // names: the whole list, the host first
    kEarlierMessages,  // the room's history follows, before the live lines
    kMissedMessages,   // what happened while away could not be had
    // where, code, text (the host's words): closed for a reason after which
    // the client does not rejoin by itself (kicked, banned, a refused name);
    // it waits for the next join.
    kSentAway,
    // text: the oldest line kept while away, dropped to keep the newest.
    kLineDropped,
    // retention: how much of its events the room keeps; told once, on the
    // first answer of a host that says.
    kRoomKeeps,
    // where, fingerprint, pinned: the room's certificate does not verify,
    // and is not the one pinned (pinned empty: none was). Nothing was sent;
    // the client waits for the next join.
    kCertificateRefused,
    // where, fingerprint: a certificate that does not verify was trusted by
    // its fingerprint (the one given, or the first seen); keep it pinned.
    kCertificateTrusted,
  };
  Kind kind;
  std::string where{};  // HOST:PORT as the person would type it
  std::string nickname{};
  std::string text{};
  std::vector<std::string> names{};
  std::chrono::milliseconds delay{0};
  // The host's clock when the room handled the event, from a host that
  // numbers its events.
  std::optional<std::chrono::system_clock::time_point> when{};
  // Sent again from the room's history (on joining, or missed while away):
  // a line for the transcript; the user list that follows it is whole.
  bool replayed = false;
  std::optional<protocol::ByeCode> code{};
  std::optional<protocol::Retention> retention{};
  // SHA-256 fingerprints, "AB:CD:…".
  std::string fingerprint{};
  std::string pinned{};
  // A refused certificate that ends a join still waiting for its answer,
  // which says so too (false: met on reconnecting).
  bool first_join = false;

  friend bool operator==(const ClientEvent&, const ClientEvent&) = default;
};

// What the client tells the screen: one call per event, on the client's
// network thread, in the order things happened. The event is the view's to
// keep (a view that carries it to another thread moves it).
class ClientView {
 public:
  virtual ~ClientView() = default;
  virtual void Deliver(ClientEvent event) = 0;
};

}  // namespace oxli::client

#endif  // OXLI_CLIENT_CLIENT_VIEW_H_
