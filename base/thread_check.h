#ifndef OXLI_BASE_THREAD_CHECK_H_
#define OXLI_BASE_THREAD_CHECK_H_

#include <cstdio>
#include <cstdlib>

// Which thread may call what is checked on every call, in every build: a
// call from the wrong thread is a race that may stay silent for long, so it
// stops the program at once. The check is a thread-local lookup.
namespace oxli::base {

template <typename Executor>
void ExpectRunningIn(const Executor& executor, const char* what) {
  if (executor.running_in_this_thread()) return;
  std::fprintf(stderr, "oxli: %s called off its thread\n", what);
  std::abort();
}

}  // namespace oxli::base

// In a method that only the thread running `executor` may call.
#define OXLI_EXPECT_THREAD(executor) \
  ::oxli::base::ExpectRunningIn((executor), __func__)

#endif  // OXLI_BASE_THREAD_CHECK_H_
