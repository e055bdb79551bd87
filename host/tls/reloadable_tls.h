#ifndef OXLI_HOST_TLS_RELOADABLE_TLS_H_
#define OXLI_HOST_TLS_RELOADABLE_TLS_H_

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "base/thread_annotations.h"
#include "host/tls/server_tls.h"

namespace oxli::host::tls {

struct ReloadOutcome {
  enum class Kind {
    // Nothing was loaded: not yet time to look, or the files are as before.
    kUnchanged,
    // New connections get the pair just loaded.
    kReloaded,
    // The pair did not load; new connections keep getting the old one.
    kKeptOld,
  };
  Kind kind = Kind::kUnchanged;
  // For the transcript; empty when unchanged.
  std::string message;
};

// The certificate pair new connections get, loaded again on request
// (SIGHUP) or when its files change; open sessions keep the one they began
// with. A pair that does not load leaves the one in use in place. Safe to
// call from any thread.
class ReloadableTls {
 public:
  using Clock = std::chrono::steady_clock;

  // The files are looked at for changes at most this often.
  static constexpr std::chrono::seconds kLookEvery{60};

  struct Opened {
    // Null when the pair did not load.
    std::unique_ptr<ReloadableTls> holder;
    std::string error;
  };
  // Loads the pair a first time.
  static Opened Open(PairPaths paths, Clock::time_point now);

  std::shared_ptr<ServerTls> Current() const OXLI_EXCLUDES(mutex_);

  // Loads the pair now.
  ReloadOutcome Reload() OXLI_EXCLUDES(mutex_);

  // Loads the pair when either file's modification time or size differs
  // from when it was last looked at, looking no more often than kLookEvery:
  // a pair that stays broken is reported once, not at every look.
  ReloadOutcome ReloadIfChanged(Clock::time_point now) OXLI_EXCLUDES(mutex_);

 private:
  struct FileStamp {
    bool readable = false;
    std::filesystem::file_time_type modified{};
    std::uintmax_t size = 0;
    bool operator==(const FileStamp&) const = default;
  };
  struct PairStamp {
    FileStamp certificate;
    FileStamp key;
    bool operator==(const PairStamp&) const = default;
  };

  ReloadableTls(PairPaths paths, std::shared_ptr<ServerTls> first,
                PairStamp stamp, Clock::time_point now);

  static FileStamp StampOf(const std::filesystem::path& path);
  PairStamp StampNow() const;
  ReloadOutcome LoadInPlace() OXLI_EXCLUDES(mutex_);

  const PairPaths paths_;
  mutable base::Mutex mutex_;
  std::shared_ptr<ServerTls> current_ OXLI_GUARDED_BY(mutex_);
  PairStamp seen_ OXLI_GUARDED_BY(mutex_);
  Clock::time_point looked_at_ OXLI_GUARDED_BY(mutex_);
};

}  // namespace oxli::host::tls

#endif  // OXLI_HOST_TLS_RELOADABLE_TLS_H_
