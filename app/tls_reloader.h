#ifndef OXLI_APP_TLS_RELOADER_H_
#define OXLI_APP_TLS_RELOADER_H_

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "host/tls/reloadable_tls.h"

namespace oxli::app {

// While it exists, the room's pair is loaded again on SIGHUP, and when its
// files changed (looked at every look_every), on a thread of its own, so
// that neither the room nor the window waits for the files. What comes of a
// load, a new certificate or the old one kept and why, is said through say,
// from that thread; a look that finds nothing new says nothing.
class TlsReloader {
 public:
  using Say = std::function<void(std::string line)>;
  using Clock = host::tls::ReloadableTls::Clock;

  struct Timing {
    Clock::duration look_every = host::tls::ReloadableTls::kLookEvery;
    // What a look takes for the time now.
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
  };

  // Catches SIGHUP from here on.
  TlsReloader(std::shared_ptr<host::tls::ReloadableTls> tls, Say say,
              Timing timing);
  TlsReloader(std::shared_ptr<host::tls::ReloadableTls> tls, Say say)
      : TlsReloader(std::move(tls), std::move(say), Timing()) {}
  // Waits for a load under way; SIGHUP is ignored again afterwards (see
  // IgnoreHangUp), so one that comes while the room closes does not end it.
  ~TlsReloader();

  TlsReloader(const TlsReloader&) = delete;
  TlsReloader& operator=(const TlsReloader&) = delete;

 private:
  struct Loop;
  std::unique_ptr<Loop> loop_;
};

}  // namespace oxli::app

#endif  // OXLI_APP_TLS_RELOADER_H_
