#ifndef OXLI_HOST_HISTORY_HISTORY_FILE_H_
#define OXLI_HOST_HISTORY_HISTORY_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/history/event_batch.h"
#include "host/history/sqlite_statement.h"
#include "host/room/event.h"

namespace oxli::history {

// One connection to a history file: the room's epoch, the number of its
// newest event, and its events by number. One thread uses a connection;
// the store has one for the room's reads and one for its writer.
class HistoryFile {
 public:
  // Opens the file, making it when it does not exist, and checks that it is
  // whole, writable and a history file; nullptr with the reason in error
  // otherwise. Only the first connection need check the whole file; it also
  // marks the file open, and starts a new epoch when the last run left it
  // open (it may have numbered events it never wrote).
  static std::unique_ptr<HistoryFile> Open(const std::string& path,
                                           bool check_whole,
                                           std::string& error);

  std::uint64_t epoch() const { return epoch_; }
  // As the file has it when opened.
  std::uint64_t last_seq() const { return last_seq_; }

  // The events numbered after `after` and before `before` that the file
  // holds, oldest first; std::nullopt when reading fails or their bytes
  // (numbered, as a replay sends them) pass max_bytes, where reading stops.
  std::optional<std::vector<Event>> Read(std::uint64_t after,
                                         std::uint64_t before,
                                         std::size_t max_bytes);

  // Every event numbered is written: the next run may go on in this epoch.
  bool MarkClosed(std::string& error);

  // Writes the events and the newest number in one transaction.
  bool Write(const EventBatch& events, std::string& error);

  // Deletes, among the oldest `batch` events, those older than ms_before
  // or numbered up to seq_through; how many went, or std::nullopt when
  // deleting fails.
  std::optional<std::size_t> Purge(std::uint64_t ms_before,
                                   std::uint64_t seq_through, std::size_t batch,
                                   std::string& error);

 private:
  HistoryFile(Database db, std::uint64_t epoch, std::uint64_t last_seq);

  Database db_;
  std::uint64_t epoch_;
  std::uint64_t last_seq_;
  Statement read_;
  Statement insert_;
  Statement set_last_seq_;
  Statement purge_;
};

}  // namespace oxli::history

#endif  // OXLI_HOST_HISTORY_HISTORY_FILE_H_
