#include "app/tls_reloader.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <csignal>
#include <thread>
#include <utility>

#include "base/platform.h"
#include "base/thread_check.h"

namespace oxli::app {

namespace asio = boost::asio;
using host::tls::ReloadOutcome;

struct TlsReloader::Loop {
  Loop(std::shared_ptr<host::tls::ReloadableTls> tls_, Say say_, Timing timing_)
      : tls(std::move(tls_)),
        say(std::move(say_)),
        timing(std::move(timing_)) {}

  void WaitForHangUp() {
    hang_up.async_wait([this](const boost::system::error_code& error, int) {
      if (error) return;
      OXLI_EXPECT_THREAD(io.get_executor());
      Report(tls->Reload());
      WaitForHangUp();
    });
  }

  void WaitToLook() {
    timer.expires_at(timer.expiry() + timing.look_every);
    timer.async_wait([this](const boost::system::error_code& error) {
      if (error) return;
      OXLI_EXPECT_THREAD(io.get_executor());
      Report(tls->ReloadIfChanged(timing.now()));
      WaitToLook();
    });
  }

  void Report(ReloadOutcome outcome) {
    if (outcome.kind != ReloadOutcome::Kind::kUnchanged) {
      say(std::move(outcome.message));
    }
  }

  const std::shared_ptr<host::tls::ReloadableTls> tls;
  const Say say;
  const Timing timing;
  asio::io_context io;
  asio::signal_set hang_up{io, SIGHUP};
  asio::steady_timer timer{io, Clock::now()};
  std::thread thread;
};

TlsReloader::TlsReloader(std::shared_ptr<host::tls::ReloadableTls> tls, Say say,
                         Timing timing)
    : loop_(std::make_unique<Loop>(std::move(tls), std::move(say),
                                   std::move(timing))) {
  loop_->WaitForHangUp();
  loop_->WaitToLook();
  loop_->thread = std::thread([loop = loop_.get()] {
    base::platform::NameThisThread("oxli-tls-reload");
    loop->io.run();
  });
}

TlsReloader::~TlsReloader() {
  loop_->io.stop();
  loop_->thread.join();
  // Asio gives SIGHUP back its default action, which ends the process.
  loop_.reset();
  base::platform::IgnoreHangUp();
}

}  // namespace oxli::app
