#ifndef OXLI_BASE_STOP_SIGNALS_H_
#define OXLI_BASE_STOP_SIGNALS_H_

#include <memory>

namespace oxli::base {

// Catches SIGINT and SIGTERM from its construction on, so that a program
// without a window can wait for the request to stop, whether a signal or the
// program itself makes it.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();

  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Returns once one of them arrived or Stop was called (at once when that
  // happened already).
  void Wait();
  // Makes Wait return as a signal would. Safe from any thread.
  void Stop();

 private:
  struct Waiter;
  std::unique_ptr<Waiter> waiter_;
};

}  // namespace oxli::base

#endif  // OXLI_BASE_STOP_SIGNALS_H_
