/*
 * Claims the object with one atomic exchange, then compares later callers with the stored id.
 */
#include "host/room/owner_thread.h"

#include <cstdio>
#include <cstdlib>

namespace oxli::history {

void OwnerThread::Check(const char* what) const {
  const std::thread::id self = std::this_thread::get_id();
  std::thread::id owner{};
  // A failed exchange loads the stored id into owner, so the owning thread passes the second test.
  if (owner_.compare_exchange_strong(owner, self) || owner == self) return;
  std::fprintf(stderr, "oxli: %s called off its thread\n", what);
  std::abort();
}

}  // namespace oxli::history
