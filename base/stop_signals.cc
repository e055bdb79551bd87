#include "base/stop_signals.h"

#include <boost/asio.hpp>
#include <csignal>

namespace oxli::base {

struct StopSignals::Waiter {
  boost::asio::io_context io;
  boost::asio::signal_set signals{io, SIGINT, SIGTERM};
};

StopSignals::StopSignals() : waiter_(std::make_unique<Waiter>()) {}

StopSignals::~StopSignals() = default;

void StopSignals::Wait() {
  waiter_->signals.async_wait([](const boost::system::error_code&, int) {});
  // Returns once the wait is answered: nothing else runs here.
  waiter_->io.run();
}

// A stopped io_context also keeps a later run from waiting.
void StopSignals::Stop() { waiter_->io.stop(); }

}  // namespace oxli::base
