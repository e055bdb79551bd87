#ifndef OXLI_HOST_HISTORY_SQLITE_HISTORY_H_
#define OXLI_HOST_HISTORY_SQLITE_HISTORY_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/history/event_batch.h"
#include "host/room/event_tail.h"
#include "host/room/history_store.h"
#include "host/room/owner_thread.h"
#include "protocol/limits.h"

namespace oxli::history {

class HistoryFile;

struct FileHistoryOptions {
  // The newest events kept in memory too: what a join is shown.
  std::size_t keep = limits::kDefaultHistoryEvents;
  // Events older than this many days go; 0 keeps them however old.
  int days = limits::kDefaultHistoryDays;
  // Only the newest this many stay in the file; 0 keeps any number.
  std::size_t max_events = limits::kDefaultHistoryMax;
};

// History in an SQLite file, so the epoch and the numbering go on after a
// restart and a client resumes across it. The room never waits on the disk:
// its events go to a writer thread, which commits what has gathered at most
// every kCommitInterval (so a killed process loses at most that much) and
// between commits purges what is past keeping, a small batch at a time.
// Resuming from further back than memory holds reads the file on the room's
// thread, through a connection of its own.
class SqliteHistory final : public HistoryStore {
 public:
  static constexpr std::chrono::milliseconds kCommitInterval{100};
  static constexpr std::size_t kPurgeBatch = 500;
  // How often an idle writer looks for events that have grown too old.
  static constexpr std::chrono::seconds kAgeCheckInterval{60};

  struct Opened {
    std::unique_ptr<SqliteHistory> history;  // nullptr when error says why
    std::string error;
  };
  // Opens the file, making it when missing. A file that is damaged, not
  // writable or not a history file is refused with the reason.
  static Opened Open(const std::string& path,
                     const FileHistoryOptions& options);

  // Writes what is still waiting, then stops the writer.
  ~SqliteHistory() override;

  std::uint64_t epoch() const override;
  std::uint64_t last_seq() const override;
  Event Append(std::uint64_t ms, EventBytes bytes) override;
  std::vector<Event> Recent(std::size_t max_bytes) const override;
  protocol::Retention retention() const override;
  std::optional<std::vector<Event>> EventsAfter(
      std::uint64_t epoch, std::uint64_t seq,
      std::size_t max_bytes) const override;

  // Waits until every event appended so far is in the file and nothing is
  // left to purge. The room does not call it while it runs; shutdown and
  // tests do.
  void Flush();

  // The newest event the file is known to hold. Any thread.
  std::uint64_t written_seq() const { return written_seq_.load(); }

  // Why writing or purging failed, once until the file works again. The
  // events of a batch that could not be written stay in memory only, and a
  // resume that needs them is lost.
  std::optional<std::string> TakeWriteError() override;

 private:
  SqliteHistory(std::unique_ptr<HistoryFile> reader,
                std::unique_ptr<HistoryFile> writer,
                const FileHistoryOptions& options);

  void LoadRecent();
  void WriterLoop();
  // Whether more may be left to purge.
  bool PurgeStep();
  // Keeps the error to be told, unless the same work failed last time too.
  void NoteError(bool& failing, std::string error);

  const FileHistoryOptions options_;
  OwnerThread room_thread_;
  OwnerThread writer_thread_;

  // The room's thread.
  std::unique_ptr<HistoryFile> reader_;
  const std::uint64_t epoch_;
  std::uint64_t last_seq_;
  EventTail tail_;

  // Events up to this number are written or given up; the tail may let them
  // go.
  std::atomic<std::uint64_t> settled_seq_;
  std::atomic<std::uint64_t> written_seq_;

  // The writer's thread.
  std::unique_ptr<HistoryFile> writer_;
  // What it wrote last, emptied; swapped for the queue, so that each side
  // reuses what the other allocated.
  EventBatch batch_;
  bool purge_pending_ = true;
  // The last write, or purge, failed: its next failure is not news.
  bool write_failing_ = false;
  bool purge_failing_ = false;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable flushed_cv_;
  EventBatch queue_;                   // guarded by mutex_
  bool stop_ = false;                  // guarded by mutex_
  std::uint64_t flush_requested_ = 0;  // guarded by mutex_
  std::uint64_t flushed_ = 0;          // guarded by mutex_
  std::optional<std::string> error_;   // guarded by mutex_

  std::thread thread_;
};

}  // namespace oxli::history

#endif  // OXLI_HOST_HISTORY_SQLITE_HISTORY_H_
