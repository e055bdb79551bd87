#ifndef OXLI_UI_WINDOWS_GUI_BATCH_QUEUE_H_
#define OXLI_UI_WINDOWS_GUI_BATCH_QUEUE_H_

#include <QMetaObject>
#include <QObject>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace oxli::ui {

// Carries values from a network thread to the GUI thread in batches: Push
// appends under a lock and posts one flush when the queue goes from empty to
// non-empty; the flush swaps the whole queue out and renders it at once. The
// room's events and the client's both go this way.
// Created on the GUI thread, which runs render; destroy it only once nothing
// pushes any more (flushes still posted then are dropped).
template <typename Event>
class GuiBatchQueue {
 public:
  using Render = std::function<void(std::vector<Event> batch)>;

  explicit GuiBatchQueue(Render render) : render_(std::move(render)) {}

  // Any thread.
  void Push(Event event) {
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

 private:
  void Flush() {
    std::vector<Event> batch;
    {
      std::lock_guard lock(mutex_);
      batch.swap(pending_);
    }
    render_(std::move(batch));
  }

  Render render_;
  // Lives on the GUI thread; a flush posted to it goes when it goes.
  QObject flush_target_;
  std::mutex mutex_;
  std::vector<Event> pending_;  // guarded by mutex_
};

}  // namespace oxli::ui

#endif  // OXLI_UI_WINDOWS_GUI_BATCH_QUEUE_H_
