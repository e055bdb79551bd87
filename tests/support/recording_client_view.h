#ifndef OXLI_TESTS_SUPPORT_RECORDING_CLIENT_VIEW_H_
#define OXLI_TESTS_SUPPORT_RECORDING_CLIENT_VIEW_H_

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "client/client_view.h"

namespace oxli::testing {

// Records what a client tells its screen on its network thread, so that a
// test thread can wait for it with a deadline.
class RecordingClientView final : public client::ClientView {
 public:
  using Events = std::vector<client::ClientEvent>;

  void Deliver(client::ClientEvent event) override;

  // Whether done holds for the events so far by the deadline.
  bool WaitUntil(const std::function<bool(const Events&)>& done,
                 std::chrono::milliseconds patience = std::chrono::seconds(10));
  // Whether the event has come by the deadline; an event with no where, or
  // no host time, matches any.
  bool WaitFor(const client::ClientEvent& event,
               std::chrono::milliseconds patience = std::chrono::seconds(10));
  // Whether events of that kind have come, at least count of them.
  bool WaitForKind(
      client::ClientEvent::Kind kind, long count = 1,
      std::chrono::milliseconds patience = std::chrono::seconds(10));

  Events events() const;
  // The events from the last one of that kind on (all of them when none).
  Events EventsFromLast(client::ClientEvent::Kind kind) const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable delivered_;
  Events events_;
};

// The events a client tells, written short; where is left empty, as the
// tests compare it apart.
client::ClientEvent Connected(std::string where);
client::ClientEvent Joined(std::string nickname);
client::ClientEvent Left(std::string nickname);
client::ClientEvent Message(std::string nickname, std::string text);
client::ClientEvent UserList(std::vector<std::string> names);
// The dividers before the room's history and where a gap could not be filled.
client::ClientEvent EarlierMessages();
// What the room says it keeps.
client::ClientEvent RoomKeeps(protocol::Retention retention);
client::ClientEvent MissedMessages();
// The event as the room's history sends it again.
client::ClientEvent Replayed(client::ClientEvent event);

// The events without their where, for comparing the room's part.
std::vector<client::ClientEvent> WithoutWhere(
    std::vector<client::ClientEvent> events);

// The same without the host's times too, which a real host sets from its
// clock: for comparing what the room said.
std::vector<client::ClientEvent> AsTheRoomTellsThem(
    std::vector<client::ClientEvent> events);

}  // namespace oxli::testing

#endif  // OXLI_TESTS_SUPPORT_RECORDING_CLIENT_VIEW_H_
