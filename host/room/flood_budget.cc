#include "host/room/flood_budget.h"

#include <algorithm>

namespace oxli::host {

FloodBudget::Clock::duration FloodBudget::Charge(std::int64_t units,
                                                 int rate_per_second,
                                                 Clock::duration burst,
                                                 Clock::time_point now) {
  if (rate_per_second <= 0 || units <= 0) return Clock::duration::zero();
  // Multiplied before it is divided, so that many small charges add up to
  // the rate and not to a little more.
  const Clock::duration cost =
      std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) *
      units / rate_per_second;
  paid_off_at_ = std::max(paid_off_at_, now) + cost;
  return Owed(rate_per_second, burst, now);
}

FloodBudget::Clock::duration FloodBudget::Owed(int rate_per_second,
                                               Clock::duration burst,
                                               Clock::time_point now) const {
  if (rate_per_second <= 0) return Clock::duration::zero();
  return std::max(paid_off_at_ - now - burst, Clock::duration::zero());
}

}  // namespace oxli::host
