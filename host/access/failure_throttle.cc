/*
 * Keeps recent failure times and a wait deadline for each address block, in one table that all the
 * methods look up through AddressBlock. Failed does not itself check for a running wait, so a
 * caller asks Waiting before an attempt and reports the result afterwards. Old records go only
 * when Failed sweeps the table or Succeeded erases one.
 */
#include "host/access/failure_throttle.h"

#include <algorithm>
#include <utility>

#include "host/access/address_block.h"

namespace oxli::host::access {

FailureThrottle::FailureThrottle(std::function<Clock::time_point()> now,
                                 ThrottlePolicy policy)
    : now_(std::move(now)), policy_(policy) {}

bool FailureThrottle::Waiting(std::string_view address) {
  const auto found = records_.find(AddressBlock(address));
  return found != records_.end() && now_() < found->second.wait_until;
}

void FailureThrottle::Failed(std::string_view address) {
  const Clock::time_point now = now_();
  // Sweeping must come before the lookup: a new record has no failures or wait yet, so it would
  // count as past and be erased.
  if (records_.size() >= sweep_at_) ForgetPastRecords(now);
  Record& record = records_[AddressBlock(address)];
  DropPast(record, now);
  record.failures.push_back(now);
  if (static_cast<int>(record.failures.size()) >= policy_.failures) {
    record.wait_until = now + policy_.wait;
    record.failures.clear();
  }
}

void FailureThrottle::Succeeded(std::string_view address) {
  const auto found = records_.find(AddressBlock(address));
  // A success during a wait changes nothing, so it cannot cut the wait short.
  if (found != records_.end() && !(now_() < found->second.wait_until)) {
    records_.erase(found);
  }
}

void FailureThrottle::DropPast(Record& record, Clock::time_point now) const {
  const auto first_recent = std::find_if(
      record.failures.begin(), record.failures.end(),
      [&](Clock::time_point at) { return now - at < policy_.window; });
  record.failures.erase(record.failures.begin(), first_recent);
}

bool FailureThrottle::Past(const Record& record, Clock::time_point now) const {
  return !(now < record.wait_until) &&
         (record.failures.empty() ||
          now - record.failures.back() >= policy_.window);
}

void FailureThrottle::ForgetPastRecords(Clock::time_point now) {
  std::erase_if(records_,
                [&](const auto& entry) { return Past(entry.second, now); });
  // If 50 records remain, the next sweep comes at 100.
  sweep_at_ = std::max<std::size_t>(64, 2 * records_.size());
}

}  // namespace oxli::host::access
