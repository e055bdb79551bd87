#ifndef OXLI_HOST_NET_DEADLINE_QUEUE_H_
#define OXLI_HOST_NET_DEADLINE_QUEUE_H_

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <queue>
#include <vector>

#include "base/thread_check.h"

namespace oxli::host {

// Many connections' deadlines under one timer: a waiting connection costs an
// entry (its time, an index and a serial), not a timer. Entries are never
// taken out early; the owner tells a stale one by its serial when it falls
// due. Where every connection waits the same time the entries come in order
// and each push is constant time. Network thread only.
class DeadlineQueue {
 public:
  using Clock = std::chrono::steady_clock;
  struct Entry {
    Clock::time_point at;
    std::uint32_t index;
    std::uint32_t serial;
    bool operator>(const Entry& other) const { return at > other.at; }
  };
  // Called for each entry due, soonest first.
  using Due = std::function<void(const Entry&)>;

  DeadlineQueue(boost::asio::io_context& io, Due due)
      : io_(io), timer_(io), due_(std::move(due)) {}

  DeadlineQueue(const DeadlineQueue&) = delete;
  DeadlineQueue& operator=(const DeadlineQueue&) = delete;

  void Push(Clock::time_point at, std::uint32_t index, std::uint32_t serial) {
    OXLI_EXPECT_THREAD(io_.get_executor());
    entries_.push({at, index, serial});
    Arm();
  }

  // The soonest entry, null when none waits. Stale entries may be dropped
  // from the front with Pop.
  const Entry* Soonest() const {
    OXLI_EXPECT_THREAD(io_.get_executor());
    return entries_.empty() ? nullptr : &entries_.top();
  }
  void Pop() {
    OXLI_EXPECT_THREAD(io_.get_executor());
    entries_.pop();
  }

  // Drops every entry and gives back their memory: a storm's peak is not
  // kept once nothing waits.
  void Clear() {
    OXLI_EXPECT_THREAD(io_.get_executor());
    Heap().swap(entries_);
    timer_.cancel();
    armed_at_ = {};
  }

  std::size_t size() const { return entries_.size(); }

 private:
  using Heap = std::priority_queue<Entry, std::vector<Entry>, std::greater<>>;

  void Arm() {
    if (entries_.empty()) return;
    const Clock::time_point soonest = entries_.top().at;
    if (armed_at_ != Clock::time_point{} && armed_at_ <= soonest) return;
    armed_at_ = soonest;
    timer_.expires_at(soonest);
    timer_.async_wait([this](const boost::system::error_code& error) {
      if (error) return;
      armed_at_ = {};
      RunDue();
    });
  }

  void RunDue() {
    OXLI_EXPECT_THREAD(io_.get_executor());
    const Clock::time_point now = Clock::now();
    while (!entries_.empty() && entries_.top().at <= now) {
      const Entry due = entries_.top();
      entries_.pop();
      due_(due);
    }
    Arm();
  }

  boost::asio::io_context& io_;
  boost::asio::steady_timer timer_;
  Due due_;
  Heap entries_;
  // When the timer fires; the epoch while it is not armed.
  Clock::time_point armed_at_{};
};

}  // namespace oxli::host

#endif  // OXLI_HOST_NET_DEADLINE_QUEUE_H_
