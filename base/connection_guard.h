#ifndef OXLI_BASE_CONNECTION_GUARD_H_
#define OXLI_BASE_CONNECTION_GUARD_H_

#include <utility>

namespace oxli::base {

// Runs one handler of one connection. Whatever it throws (a library's parser
// or buffer on bytes the peer chose, memory running out while something
// grew) is that connection's fault: on_fault ends the connection, and the
// exception goes no further, so it can end neither the network thread nor
// any other connection. on_fault itself must not throw.
template <typename Body, typename OnFault>
void GuardConnection(Body&& body, OnFault&& on_fault) noexcept {
  try {
    std::forward<Body>(body)();
  } catch (...) {
    std::forward<OnFault>(on_fault)();
  }
}

// A completion handler that runs handler under GuardConnection.
template <typename Handler, typename OnFault>
auto Guarded(Handler handler, OnFault on_fault) {
  return [handler = std::move(handler),
          on_fault = std::move(on_fault)](auto&&... args) mutable {
    GuardConnection([&] { handler(std::forward<decltype(args)>(args)...); },
                    on_fault);
  };
}

}  // namespace oxli::base

#endif  // OXLI_BASE_CONNECTION_GUARD_H_
