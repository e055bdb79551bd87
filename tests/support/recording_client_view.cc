#include "tests/support/recording_client_view.h"

#include <algorithm>

namespace oxli::testing {

using client::ClientEvent;

void RecordingClientView::Deliver(ClientEvent event) {
  {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  // Notifies once the lock is released, so that a woken waiter does not run straight into a held
  // mutex.
  delivered_.notify_all();
}

bool RecordingClientView::WaitUntil(
    const std::function<bool(const Events&)>& done,
    std::chrono::milliseconds patience) {
  std::unique_lock lock(mutex_);
  // done runs with mutex_ held, so it must not call events() or EventsFromLast() on this view,
  // which lock the same mutex. At the deadline done is asked a last time, and that answer is
  // returned.
  return delivered_.wait_for(lock, patience, [&] { return done(events_); });
}

bool RecordingClientView::WaitFor(const ClientEvent& event,
                                  std::chrono::milliseconds patience) {
  return WaitUntil(
      [&](const Events& events) {
        // seen is a copy, so clearing its fields leaves the record itself as it was.
        return std::any_of(events.begin(), events.end(), [&](ClientEvent seen) {
          // What the event leaves empty is not compared.
          if (event.where.empty()) seen.where.clear();
          if (!event.when) seen.when.reset();
          return seen == event;
        });
      },
      patience);
}

bool RecordingClientView::WaitForKind(ClientEvent::Kind kind, long count,
                                      std::chrono::milliseconds patience) {
  return WaitUntil(
      [&](const Events& events) {
        return std::count_if(events.begin(), events.end(),
                             [&](const ClientEvent& event) {
                               return event.kind == kind;
                             }) >= count;
      },
      patience);
}

RecordingClientView::Events RecordingClientView::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

RecordingClientView::Events RecordingClientView::EventsFromLast(
    ClientEvent::Kind kind) const {
  std::lock_guard lock(mutex_);
  const auto last = std::find_if(
      events_.rbegin(), events_.rend(),
      [&](const ClientEvent& event) { return event.kind == kind; });
  if (last == events_.rend()) return events_;
  // base() of a reverse iterator points one past the event found, so prev steps back onto it: for
  // kinds A B A C and kind A, base is at index 3 and the result is A C.
  return Events(std::prev(last.base()), events_.end());
}

ClientEvent Connected(std::string where) {
  return {ClientEvent::Kind::kConnected, std::move(where)};
}
ClientEvent Joined(std::string nickname) {
  return {ClientEvent::Kind::kJoined, {}, std::move(nickname)};
}
ClientEvent Left(std::string nickname) {
  return {ClientEvent::Kind::kLeft, {}, std::move(nickname)};
}
ClientEvent Message(std::string nickname, std::string text) {
  return {
      ClientEvent::Kind::kMessage, {}, std::move(nickname), std::move(text)};
}
ClientEvent UserList(std::vector<std::string> names) {
  return {ClientEvent::Kind::kUserList, {}, {}, {}, std::move(names)};
}

ClientEvent EarlierMessages() { return {ClientEvent::Kind::kEarlierMessages}; }
ClientEvent RoomKeeps(protocol::Retention retention) {
  ClientEvent event{ClientEvent::Kind::kRoomKeeps};
  event.retention = retention;
  return event;
}
ClientEvent MissedMessages() { return {ClientEvent::Kind::kMissedMessages}; }
ClientEvent Replayed(ClientEvent event) {
  event.replayed = true;
  return event;
}

std::vector<ClientEvent> WithoutWhere(std::vector<ClientEvent> events) {
  for (ClientEvent& event : events) event.where.clear();
  return events;
}

std::vector<ClientEvent> AsTheRoomTellsThem(std::vector<ClientEvent> events) {
  for (ClientEvent& event : events) {
    event.where.clear();
    event.when.reset();
  }
  return events;
}

}  // namespace oxli::testing
