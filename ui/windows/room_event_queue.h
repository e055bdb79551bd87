#ifndef OXLI_UI_WINDOWS_ROOM_EVENT_QUEUE_H_
#define OXLI_UI_WINDOWS_ROOM_EVENT_QUEUE_H_

#include <utility>

#include "ui/room_events.h"
#include "ui/windows/gui_batch_queue.h"

namespace oxli::ui {

// Carries room events from the network thread to the GUI thread in batches
// (GuiBatchQueue), so the window's speed never holds up relaying, and a flood
// costs one render per batch, not one per event.
class RoomEventQueue final : public host::RoomView {
 public:
  using Render = GuiBatchQueue<RoomEvent>::Render;

  // Created on the GUI thread, which runs render. Destroy it only once
  // nothing delivers any more; flushes still posted then are dropped.
  explicit RoomEventQueue(Render render) : queue_(std::move(render)) {}

 private:
  // Network thread.
  void Deliver(RoomEvent event) override { queue_.Push(std::move(event)); }

  GuiBatchQueue<RoomEvent> queue_;
};

}  // namespace oxli::ui

#endif  // OXLI_UI_WINDOWS_ROOM_EVENT_QUEUE_H_
