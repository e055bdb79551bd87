#ifndef OXLI_HOST_THREAD_CHECK_H_
#define OXLI_HOST_THREAD_CHECK_H_

#include <cstdio>
#include <cstdlib>

// Which thread may call what is checked on every call, in every build: a
// call from the wrong thread is a race that may stay silent for long, so it
// stops the program at once. The check is a thread-local lookup.
namespace oxli::host {

template <typename Executor>
void ExpectRunningIn(const Executor& executor, const char* what) {
  if (executor.running_in_this_thread()) return;
  std::fprintf(stderr, "oxli: %s called off its thread\n", what);
  std::abort();
}

}  // namespace oxli::host

// In a method that only the thread running `executor` may call.
#define OXLI_EXPECT_THREAD(executor) \
  ::oxli::host::ExpectRunningIn((executor), __func__)

#endif  // OXLI_HOST_THREAD_CHECK_H_
