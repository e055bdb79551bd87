/*
 * Holds the certificate pair in use behind a shared pointer and swaps it when a fresh load
 * succeeds. Both ways of reloading record the files' stamps first, load without the lock, and take
 * it again only to swap the pointer. A caller of Current gets its own reference, so a swap does
 * not free a context still in use.
 */
#include "host/tls/reloadable_tls.h"

#include <system_error>
#include <utility>

namespace oxli::host::tls {

ReloadableTls::Opened ReloadableTls::Open(PairPaths paths,
                                          Clock::time_point now) {
  // Stamped before loading: a change made while loading is seen later.
  const PairStamp stamp{StampOf(paths.certificate), StampOf(paths.key)};
  LoadedTls loaded = LoadServerTls(paths);
  if (!loaded.tls) return {nullptr, std::move(loaded.error)};
  return {std::unique_ptr<ReloadableTls>(new ReloadableTls(
              std::move(paths), std::move(loaded.tls), stamp, now)),
          {}};
}

ReloadableTls::ReloadableTls(PairPaths paths, std::shared_ptr<ServerTls> first,
                             PairStamp stamp, Clock::time_point now)
    : paths_(std::move(paths)),
      current_(std::move(first)),
      seen_(stamp),
      looked_at_(now) {}

std::shared_ptr<ServerTls> ReloadableTls::Current() const {
  base::MutexLock lock(mutex_);
  return current_;
}

ReloadOutcome ReloadableTls::Reload() {
  const PairStamp stamp = StampNow();
  {
    base::MutexLock lock(mutex_);
    // Recorded even if the load then fails, so ReloadIfChanged does not try the same files again.
    seen_ = stamp;
  }
  return LoadInPlace();
}

ReloadOutcome ReloadableTls::ReloadIfChanged(Clock::time_point now) {
  {
    base::MutexLock lock(mutex_);
    // After a look at 0 s, a call at 59 s returns unchanged and one at 60 s goes on. The time is
    // claimed under the same lock, so of several threads arriving together one goes on to look.
    if (now - looked_at_ < kLookEvery) return {};
    looked_at_ = now;
  }
  const PairStamp stamp = StampNow();
  {
    base::MutexLock lock(mutex_);
    if (stamp == seen_) return {};
    seen_ = stamp;
  }
  return LoadInPlace();
}

ReloadOutcome ReloadableTls::LoadInPlace() {
  // Loaded outside the lock: new connections are not held up meanwhile.
  LoadedTls loaded = LoadServerTls(paths_);
  if (!loaded.tls) {
    return {ReloadOutcome::Kind::kKeptOld,
            "TLS: kept the certificate in use: " + loaded.error + "."};
  }
  // The summary lives inside the object loaded.tls owns, so the message is finished before that
  // pointer is moved away.
  const CertificateSummary& summary = loaded.tls->summary();
  std::string message = "TLS: reloaded, certificate for " + summary.name +
                        ", SHA-256 " + summary.sha256 + ", valid until " +
                        summary.valid_until + ".";
  base::MutexLock lock(mutex_);
  current_ = std::move(loaded.tls);
  return {ReloadOutcome::Kind::kReloaded, std::move(message)};
}

ReloadableTls::FileStamp ReloadableTls::StampOf(
    const std::filesystem::path& path) {
  std::error_code size_error, time_error;
  FileStamp stamp;
  stamp.size = std::filesystem::file_size(path, size_error);
  stamp.modified = std::filesystem::last_write_time(path, time_error);
  // A file that cannot be examined gets the default stamp: while it stays missing it equals
  // itself, and its return counts as a change.
  if (size_error || time_error) return {};
  stamp.readable = true;
  return stamp;
}

ReloadableTls::PairStamp ReloadableTls::StampNow() const {
  return {StampOf(paths_.certificate), StampOf(paths_.key)};
}

}  // namespace oxli::host::tls
