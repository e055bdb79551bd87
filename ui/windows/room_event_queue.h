#ifndef OXLI_UI_WINDOWS_ROOM_EVENT_QUEUE_H_
#define OXLI_UI_WINDOWS_ROOM_EVENT_QUEUE_H_

#include <QObject>
#include <functional>
#include <mutex>
#include <vector>

#include "ui/room_events.h"

namespace oxli::ui {

// Carries room events from the network thread to the GUI thread in batches.
// The network thread only appends under a lock and posts one flush when the
// queue goes from empty to non-empty; the flush swaps the whole queue out and
// hands it to render at once. So the window's speed never holds up relaying,
// and a flood costs one render per batch, not one per event.
class RoomEventQueue final : public host::RoomView {
 public:
  using Render = std::function<void(std::vector<RoomEvent> batch)>;

  // Created on the GUI thread, which runs render. Destroy it only once
  // nothing delivers any more; flushes still posted then are dropped.
  explicit RoomEventQueue(Render render) : render_(std::move(render)) {}

 private:
  // Network thread.
  void Deliver(RoomEvent event) override;
  // GUI thread.
  void Flush();

  Render render_;
  // Lives on the GUI thread; a flush posted to it goes when it goes.
  QObject flush_target_;
  std::mutex mutex_;
  std::vector<RoomEvent> pending_;  // guarded by mutex_
};

}  // namespace oxli::ui

#endif  // OXLI_UI_WINDOWS_ROOM_EVENT_QUEUE_H_
