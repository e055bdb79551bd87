#include "host/history/sqlite_history.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <limits>
#include <utility>

#include "host/history/history_file.h"

namespace oxli::history {
namespace {

constexpr std::uint64_t kMsPerDay = 24 * 60 * 60 * 1000;

std::uint64_t NowMs() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch);
  return ms.count() > 0 ? static_cast<std::uint64_t>(ms.count()) : 0;
}

// The oldest time still kept; 0 when age does not matter.
std::uint64_t KeptSinceMs(int days) {
  if (days <= 0) return 0;
  const std::uint64_t span = static_cast<std::uint64_t>(days) * kMsPerDay;
  const std::uint64_t now = NowMs();
  return now > span ? now - span : 0;
}

// Memory holds no more than the file may.
std::size_t KeptInMemory(const FileHistoryOptions& options) {
  return options.max_events > 0 ? std::min(options.keep, options.max_events)
                                : options.keep;
}

}  // namespace

SqliteHistory::Opened SqliteHistory::Open(const std::string& path,
                                          const FileHistoryOptions& options) {
  Opened opened;
  // The reader comes first and settles the epoch; the writer is opened without the whole check,
  // which would change it again.
  std::unique_ptr<HistoryFile> reader =
      HistoryFile::Open(path, /*check_whole=*/true, opened.error);
  if (reader == nullptr) return opened;
  std::unique_ptr<HistoryFile> writer =
      HistoryFile::Open(path, /*check_whole=*/false, opened.error);
  if (writer == nullptr) return opened;
  opened.history = std::unique_ptr<SqliteHistory>(
      new SqliteHistory(std::move(reader), std::move(writer), options));
  return opened;
}

SqliteHistory::SqliteHistory(std::unique_ptr<HistoryFile> reader,
                             std::unique_ptr<HistoryFile> writer,
                             const FileHistoryOptions& options)
    : options_(options),
      reader_(std::move(reader)),
      epoch_(reader_->epoch()),
      last_seq_(reader_->last_seq()),
      tail_(KeptInMemory(options)),
      settled_seq_(last_seq_),
      written_seq_(last_seq_),
      writer_(std::move(writer)) {
  LoadRecent();
  // Started last, when the members it uses are built and LoadRecent is done with them.
  thread_ = std::thread([this] { WriterLoop(); });
}

SqliteHistory::~SqliteHistory() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock, so that the writer cannot test its wait condition just before and then
    // sleep through the notify. It picks up stop_ together with the queue, so the last events are
    // still written.
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
  // Only a run that wrote every event it numbered lets the next one go on
  // in its epoch.
  std::string ignored;
  if (written_seq_.load() == last_seq_) writer_->MarkClosed(ignored);
}

void SqliteHistory::LoadRecent() {
  const std::size_t keep = KeptInMemory(options_);
  if (keep == 0 || last_seq_ == 0) return;
  const std::uint64_t from = last_seq_ > keep ? last_seq_ - keep : 0;
  const std::optional<std::vector<Event>> stored = reader_->Read(
      from, last_seq_ + 1, std::numeric_limits<std::size_t>::max());
  if (!stored) return;
  // Only the unbroken run of events up to the newest can be handed out, and
  // none past keeping.
  const std::uint64_t kept_since = KeptSinceMs(options_.days);
  // Walks back from the newest: if 100 is the last number and 91 is gone, 92 to 100 go into the
  // tail. If 100 itself is missing, the tail stays empty.
  auto first = stored->end();
  std::uint64_t expected = last_seq_;
  while (first != stored->begin() && std::prev(first)->seq == expected &&
         std::prev(first)->ms >= kept_since) {
    --first;
    --expected;
  }
  for (auto event = first; event != stored->end(); ++event) {
    tail_.Push(*event);
  }
}

std::uint64_t SqliteHistory::epoch() const { return epoch_; }

std::uint64_t SqliteHistory::last_seq() const {
  room_thread_.Check(__func__);
  return last_seq_;
}

Event SqliteHistory::Append(std::uint64_t ms, EventBytes bytes) {
  room_thread_.Check(__func__);
  Event event = MakeEvent(++last_seq_, ms, std::move(bytes));
  tail_.Push(event);
  tail_.Release(settled_seq_.load());
  bool was_idle;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    was_idle = queue_.empty();
    queue_.Add(event.seq, event.ms, *event.bytes);
  }
  if (was_idle) wake_.notify_one();
  return event;
}

protocol::Retention SqliteHistory::retention() const {
  protocol::Retention retention;
  if (options_.max_events > 0) retention.events = options_.max_events;
  retention.days = static_cast<std::uint64_t>(std::max(options_.days, 0));
  return retention;
}

std::vector<Event> SqliteHistory::Recent(std::size_t max_bytes) const {
  room_thread_.Check(__func__);
  return tail_.Recent(max_bytes);
}

std::optional<std::vector<Event>> SqliteHistory::EventsAfter(
    std::uint64_t epoch, std::uint64_t seq, std::size_t max_bytes) const {
  room_thread_.Check(__func__);
  switch (JudgeGap(epoch_, last_seq_, epoch, seq)) {
    case Gap::kLost:
      return std::nullopt;
    case Gap::kNone:
      return std::vector<Event>();
    case Gap::kSome:
      break;
  }
  if (std::optional<std::vector<Event>> held = tail_.After(seq)) {
    if (!BytesWithin(*held, max_bytes)) return std::nullopt;
    return held;
  }
  // What precedes the tail is settled: in the file, or lost with a batch
  // that could not be written.
  const std::uint64_t before = tail_.first_seq().value_or(last_seq_ + 1);
  std::vector<Event> held =
      tail_.After(before - 1).value_or(std::vector<Event>());
  const std::optional<std::size_t> held_bytes = BytesWithin(held, max_bytes);
  if (!held_bytes) return std::nullopt;
  // With seq 10 and a tail from 50, this must give 11 to 49, that is 50 - 10 - 1 = 39 events.
  // Fewer means a gap, and then the caller gets std::nullopt instead of a broken run.
  std::optional<std::vector<Event>> events =
      reader_->Read(seq, before, max_bytes - *held_bytes);
  if (!events || events->size() != before - seq - 1) return std::nullopt;
  events->insert(events->end(), held.begin(), held.end());
  return events;
}

void SqliteHistory::Flush() {
  room_thread_.Check(__func__);
  std::unique_lock<std::mutex> lock(mutex_);
  // The count tells requests apart: a pass that began before this one confirms only the older
  // number, and the wait goes on. A failed write ends the wait too and is left for TakeWriteError.
  const std::uint64_t generation = ++flush_requested_;
  wake_.notify_one();
  flushed_cv_.wait(lock, [this, generation] { return flushed_ >= generation; });
  tail_.Release(settled_seq_.load());
}

std::optional<std::string> SqliteHistory::TakeWriteError() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(error_, std::nullopt);
}

void SqliteHistory::NoteError(bool& failing, std::string error) {
  writer_thread_.Check(__func__);
  if (std::exchange(failing, true)) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!error_) error_ = std::move(error);
}

void SqliteHistory::WriterLoop() {
  writer_thread_.Check(__func__);
  for (;;) {
    batch_.Clear();
    bool stopping;
    std::uint64_t flush_generation;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!purge_pending_) {
        wake_.wait_for(lock, kAgeCheckInterval, [this] {
          return stop_ || !queue_.empty() || flush_requested_ > flushed_;
        });
      }
      std::swap(batch_, queue_);
      stopping = stop_;
      flush_generation = flush_requested_;
    }
    const auto committed_at = std::chrono::steady_clock::now();
    if (!batch_.empty()) {
      std::string error;
      if (writer_->Write(batch_, error)) {
        written_seq_.store(batch_.last_seq());
        write_failing_ = false;
      } else {
        NoteError(write_failing_, "cannot write the history file: " + error);
      }
      settled_seq_.store(batch_.last_seq());
    }
    // Stopping leaves the rest of a purge for the next start.
    if (stopping) return;
    purge_pending_ = PurgeStep();
    std::unique_lock<std::mutex> lock(mutex_);
    if (queue_.empty() && !purge_pending_) {
      flushed_ = flush_generation;
      flushed_cv_.notify_all();
    }
    // Events that come in the meantime gather into the next batch.
    if (!batch_.empty()) {
      wake_.wait_until(lock, committed_at + kCommitInterval,
                       [this] { return stop_ || flush_requested_ > flushed_; });
    }
  }
}

bool SqliteHistory::PurgeStep() {
  writer_thread_.Check(__func__);
  const std::uint64_t written = written_seq_.load();
  const std::uint64_t kept_since = KeptSinceMs(options_.days);
  const std::uint64_t through =
      options_.max_events > 0 && written > options_.max_events
          ? written - options_.max_events
          : 0;
  if (kept_since == 0 && through == 0) return false;
  std::string error;
  const std::optional<std::size_t> deleted =
      writer_->Purge(kept_since, through, kPurgeBatch, error);
  if (!deleted) {
    NoteError(purge_failing_, "cannot purge the history file: " + error);
    return false;
  }
  purge_failing_ = false;
  return *deleted > 0;
}

}  // namespace oxli::history
