#ifndef OXLI_TESTS_SUPPORT_RUN_DETACHED_H_
#define OXLI_TESTS_SUPPORT_RUN_DETACHED_H_

#include <future>
#include <thread>
#include <type_traits>
#include <utility>

namespace oxli::testing {

// Runs call on a thread of its own and hands back its result to come. Unlike
// std::async's, the future does not wait for the call when it goes: a test
// can bound its wait for a call that must wait for nothing, with the call's
// own timers set far longer than the bound, and fail instead of hanging. A
// call still running then must find what it uses alive, so the test leaks
// that.
template <typename Call>
std::future<std::invoke_result_t<Call>> RunDetached(Call call) {
  std::packaged_task<std::invoke_result_t<Call>()> task(std::move(call));
  std::future<std::invoke_result_t<Call>> result = task.get_future();
  std::thread(std::move(task)).detach();
  return result;
}

}  // namespace oxli::testing

#endif  // OXLI_TESTS_SUPPORT_RUN_DETACHED_H_
