#ifndef OXLI_HOST_ROOM_OWNER_THREAD_H_
#define OXLI_HOST_ROOM_OWNER_THREAD_H_

#include <atomic>
#include <thread>

namespace oxli::history {

// The thread an object belongs to: the first that calls Check. A call from
// any other is a race that may stay silent for long, so it stops the
// program at once.
class OwnerThread {
 public:
  void Check(const char* what) const;

 private:
  mutable std::atomic<std::thread::id> owner_{};
};

}  // namespace oxli::history

#endif  // OXLI_HOST_ROOM_OWNER_THREAD_H_
