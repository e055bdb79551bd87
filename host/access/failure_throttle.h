#ifndef OXLI_HOST_ACCESS_FAILURE_THROTTLE_H_
#define OXLI_HOST_ACCESS_FAILURE_THROTTLE_H_

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace oxli::host::access {

// How many failures within how long make an address wait how long.
struct ThrottlePolicy {
  int failures = 5;
  std::chrono::steady_clock::duration window = std::chrono::minutes(1);
  std::chrono::steady_clock::duration wait = std::chrono::minutes(1);
};

// Slows password guessing: an address (an IPv6 one by its /64) that fails
// too often within a window must wait before it may try again. The network
// thread's alone; it holds no lock.
class FailureThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  explicit FailureThrottle(std::function<Clock::time_point()> now,
                           ThrottlePolicy policy = ThrottlePolicy());

  // Whether the address must wait before it may try.
  bool Waiting(std::string_view address);

  // A wrong password (or invite) from the address; the one that reaches the
  // limit within the window starts the wait.
  void Failed(std::string_view address);

  // A right one: its earlier failures are forgotten.
  void Succeeded(std::string_view address);

  // Addresses with failures or a wait remembered (bounded by forgetting
  // those whose failures and wait are all past).
  std::size_t remembered() const { return records_.size(); }

 private:
  struct Record {
    // Within the window, oldest first.
    std::vector<Clock::time_point> failures;
    Clock::time_point wait_until{};
  };

  void DropPast(Record& record, Clock::time_point now) const;
  bool Past(const Record& record, Clock::time_point now) const;
  void ForgetPastRecords(Clock::time_point now);

  const std::function<Clock::time_point()> now_;
  const ThrottlePolicy policy_;
  std::unordered_map<std::string, Record> records_;
  // Past records are swept out when the table reaches this size, which then
  // doubles from what is left, so sweeping costs constant time a failure.
  std::size_t sweep_at_ = 64;
};

}  // namespace oxli::host::access

#endif  // OXLI_HOST_ACCESS_FAILURE_THROTTLE_H_
