#ifndef OXLI_HOST_ROOM_FLOOD_BUDGET_H_
#define OXLI_HOST_ROOM_FLOOD_BUDGET_H_

#include <chrono>
#include <cstdint>

namespace oxli::host {

// A token bucket in one integer: the time at which what was charged so far
// would be paid off at the rate. Charging past the burst allowance says how
// long the client must wait; nothing is refused.
class FloodBudget {
 public:
  using Clock = std::chrono::steady_clock;

  // Charges units against rate_per_second (0: no limit) with burst's worth
  // of rate saved up. Returns how long reading must wait, zero when the
  // client is within its budget.
  Clock::duration Charge(std::int64_t units, int rate_per_second,
                         Clock::duration burst, Clock::time_point now);

  // How long the client must still wait after what it was charged so far.
  Clock::duration Owed(int rate_per_second, Clock::duration burst,
                       Clock::time_point now) const;

 private:
  Clock::time_point paid_off_at_{};
};

}  // namespace oxli::host

#endif  // OXLI_HOST_ROOM_FLOOD_BUDGET_H_
