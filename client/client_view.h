#ifndef OXLI_CLIENT_CLIENT_VIEW_H_
#define OXLI_CLIENT_CLIENT_VIEW_H_

#include <chrono>
#include <string>
#include <vector>

namespace oxli::client {

// One thing the client tells the screen, as a value that can cross threads.
// Names and texts are the bytes as they came from the wire.
struct ClientEvent {
  enum class Kind {
    kConnected,      // where: in the room (again); "CON" went out
    kDisconnected,   // where, text: the reason, in plain words
    kConnectFailed,  // where, text: what failed and why ("Could not find
                     // HOST: no such name"); a later attempt follows
    kReconnecting,   // where, delay: the pause before the next attempt
    kJoined,         // nickname
    kLeft,           // nickname
    kMessage,        // nickname, text
    kUserList,       // names: the whole list, the host first
  };
  Kind kind;
  std::string where{};  // HOST:PORT as the person would type it
  std::string nickname{};
  std::string text{};
  std::vector<std::string> names{};
  std::chrono::milliseconds delay{0};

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
