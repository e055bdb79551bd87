#ifndef OXLI_HOST_NET_READ_PAUSES_H_
#define OXLI_HOST_NET_READ_PAUSES_H_

#include <chrono>
#include <cstdint>
#include <functional>

#include "host/net/deadline_queue.h"
#include "host/room/socket_component.h"

namespace oxli::host {

// The slots whose reading is paused, and the one timer that resumes them: a
// paused client costs an entry, not a timer. A slot is named with its
// connection's serial, so a resume meant for a connection that closed, or
// for an earlier one in a reused slot, is the owner's to ignore. Network
// thread only.
class ReadPauses {
 public:
  using Resume = std::function<void(SlotIndex slot, std::uint32_t serial)>;

  ReadPauses(boost::asio::io_context& io, Resume resume)
      : queue_(io,
               [resume = std::move(resume)](const DeadlineQueue::Entry& due) {
                 resume(static_cast<SlotIndex>(due.index), due.serial);
               }) {}

  void Pause(SlotIndex slot, std::uint32_t serial,
             std::chrono::steady_clock::duration duration) {
    queue_.Push(std::chrono::steady_clock::now() + duration,
                static_cast<std::uint32_t>(slot), serial);
  }

  void Clear() { queue_.Clear(); }

 private:
  DeadlineQueue queue_;
};

}  // namespace oxli::host

#endif  // OXLI_HOST_NET_READ_PAUSES_H_
