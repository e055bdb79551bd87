// The wait of a program without a window, ended by a signal or by the
// program itself. A wait that never ends fails by the test's time limit.
#include "base/stop_signals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <thread>

namespace oxli::testing {
namespace {

TEST(StopSignalsTest, WhatCameBeforeTheWaitEndsItAtOnce) {
  const struct {
    const char* name;
    std::function<void(base::StopSignals&)> request;
  } kRequests[] = {
      {"Stop", [](base::StopSignals& stop) { stop.Stop(); }},
      {"SIGINT", [](base::StopSignals&) { std::raise(SIGINT); }},
      {"SIGTERM", [](base::StopSignals&) { std::raise(SIGTERM); }},
  };
  for (const auto& row : kRequests) {
    SCOPED_TRACE(row.name);
    base::StopSignals stop;
    row.request(stop);
    stop.Wait();
  }
}

TEST(StopSignalsTest, StopFromAnotherThreadEndsTheWait) {
  base::StopSignals stop;
  std::thread stopper([&stop] { stop.Stop(); });
  stop.Wait();
  stopper.join();
}

}  // namespace
}  // namespace oxli::testing
