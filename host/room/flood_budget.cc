#include "host/room/flood_budget.h"

#include <algorithm>

namespace oxli::host {

FloodBudget::Clock::duration FloodBudget::Charge(std::int64_t units,
                                                 int rate_per_second,
                                                 int burst_seconds,
                                                 Clock::time_point now) {
  if (rate_per_second <= 0 || units <= 0) return Clock::duration::zero();
  const Clock::duration per_unit =
      std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) /
      rate_per_second;
  paid_off_at_ = std::max(paid_off_at_, now) + per_unit * units;
  const Clock::duration wait =
      paid_off_at_ - now - std::chrono::seconds(burst_seconds);
  return std::max(wait, Clock::duration::zero());
}

}  // namespace oxli::host
