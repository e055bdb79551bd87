/*
 * Batches room events: the one that finds the queue empty posts the flush for those that follow.
 */
#include "ui/windows/room_event_queue.h"

#include <QMetaObject>

namespace oxli::ui {

void RoomEventQueue::Deliver(RoomEvent event) {
  bool was_empty;
  {
    std::lock_guard lock(mutex_);
    was_empty = pending_.empty();
    pending_.push_back(std::move(event));
  }
  if (was_empty) {
    QMetaObject::invokeMethod(
        &flush_target_, [this] { Flush(); }, Qt::QueuedConnection);
  }
}

void RoomEventQueue::Flush() {
  std::vector<RoomEvent> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(pending_);
  }
  // Runs outside the lock, so Deliver never waits for rendering.
  render_(std::move(batch));
}

}  // namespace oxli::ui
