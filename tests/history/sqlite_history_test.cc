/*
 * Drives a SqliteHistory through real files in a temporary directory and checks what outlasts a
 * reopen, a purge, a killed process or a damaged file. Event bodies are computed from the event's
 * number, so a test can append a range, read it back and check numbers and bytes without keeping
 * copies. Appends run ahead of the writing to disk, so tests of the stored state call Flush or
 * close the history and open it again. The refusal test makes its bad files with raw bytes or
 * plain SQL before opening them.
 */
#include "host/history/sqlite_history.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace oxli::history {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kDayMs = 24 * 60 * 60 * 1000;

std::string BytesText(std::uint64_t seq) {
  // The literal breaks after \x02 because a hex escape swallows every hex digit that follows, and
  // "ada" is made of them.
  return "MSG\x02"
         "ada\x02line " +
         std::to_string(seq) + "\x04";
}

EventBytes BytesOf(std::uint64_t seq) {
  return std::make_shared<const std::string>(BytesText(seq));
}

std::uint64_t NowMs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::system_clock::now().time_since_epoch())
          .count());
}

std::vector<std::uint64_t> SeqsOf(const std::vector<Event>& events) {
  std::vector<std::uint64_t> seqs;
  for (const Event& event : events) seqs.push_back(event.seq);
  return seqs;
}

// Both ends are included: Range(3, 6) gives 3, 4, 5, 6. A first above last gives an empty list.
std::vector<std::uint64_t> Range(std::uint64_t first, std::uint64_t last) {
  std::vector<std::uint64_t> seqs;
  for (std::uint64_t seq = first; seq <= last; ++seq) seqs.push_back(seq);
  return seqs;
}

// Each test gets a directory of its own, gone afterwards.
class SqliteHistoryTest : public ::testing::Test {
 protected:
  SqliteHistoryTest() {
    // mkdtemp writes the final name over the six X's, so the pattern has to be a writable string.
    std::string pattern =
        (fs::temp_directory_path() / "oxli-history-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
    path_ = (dir_ / "history.db").string();
  }
  // Histories are locals of the test bodies, so they are closed before the fixture removes their
  // directory.
  ~SqliteHistoryTest() override { fs::remove_all(dir_); }

  // Returns null after recording the failure, since ASSERT cannot be used in a function that
  // returns a value. Callers therefore assert on the result before using it.
  std::unique_ptr<SqliteHistory> OpenOrFail(FileHistoryOptions options = {}) {
    SqliteHistory::Opened opened = SqliteHistory::Open(path_, options);
    EXPECT_NE(opened.history, nullptr) << opened.error;
    return std::move(opened.history);
  }

  // The history hands out the numbers itself, so first must be one past its last_seq(). A failed
  // ASSERT here leaves only this helper; the calling test goes on.
  static void AppendRange(SqliteHistory& history, std::uint64_t first,
                          std::uint64_t last, std::uint64_t ms) {
    for (std::uint64_t seq = first; seq <= last; ++seq) {
      ASSERT_EQ(history.Append(ms, BytesOf(seq)).seq, seq);
    }
  }

  fs::path dir_;
  std::string path_;
};

TEST_F(SqliteHistoryTest, ARestartGoesOnWithTheEpochAndTheNumbering) {
  std::uint64_t epoch;
  {
    // The inner scope closes this history, so the second open has to take everything from the
    // file.
    std::unique_ptr<SqliteHistory> history = OpenOrFail();
    ASSERT_NE(history, nullptr);
    epoch = history->epoch();
    EXPECT_GT(epoch, 0u);
    AppendRange(*history, 1, 5, NowMs());
  }
  std::unique_ptr<SqliteHistory> history = OpenOrFail();
  ASSERT_NE(history, nullptr);
  EXPECT_EQ(history->epoch(), epoch);
  EXPECT_EQ(history->last_seq(), 5u);
  EXPECT_EQ(SeqsOf(history->Recent()), Range(1, 5));
  EXPECT_EQ(*history->Recent().back().bytes, BytesText(5));
  EXPECT_EQ(history->Append(NowMs(), BytesOf(6)).seq, 6u);
  // A client that saw 2 before the restart gets exactly what followed.
  EXPECT_EQ(SeqsOf(*history->EventsAfter(epoch, 2, 200)), Range(3, 6));
  // Numbers mean something only within their epoch, so a position from another epoch gets no
  // answer, even though event 2 exists here.
  EXPECT_FALSE(history->EventsAfter(epoch + 1, 2, 200).has_value());
}

TEST_F(SqliteHistoryTest, ResumesFromFurtherBackThanMemoryHolds) {
  FileHistoryOptions options;
  // Recent() then holds just 299 and 300, so the rest of the range 4 to 300 has to come from
  // beyond it.
  options.keep = 2;
  std::unique_ptr<SqliteHistory> history = OpenOrFail(options);
  ASSERT_NE(history, nullptr);
  const std::uint64_t epoch = history->epoch();
  AppendRange(*history, 1, 300, NowMs());
  // Asked at once, before the writer has caught up, and again after.
  for (int round = 0; round < 2; ++round) {
    const std::optional<std::vector<Event>> events =
        history->EventsAfter(epoch, 3, 1000);
    ASSERT_TRUE(events.has_value()) << "round " << round;
    EXPECT_EQ(SeqsOf(*events), Range(4, 300)) << "round " << round;
    EXPECT_EQ(*events->front().bytes, BytesText(4));
    EXPECT_EQ(SeqsOf(history->Recent()), Range(299, 300));
    history->Flush();
  }
  EXPECT_EQ(history->written_seq(), 300u);
  // After 3 there are 297 events, one more than the 296 allowed. The answer is then none at all,
  // not a shortened list.
  EXPECT_FALSE(history->EventsAfter(epoch, 3, 296).has_value());
}

TEST_F(SqliteHistoryTest, KeepsOnlyTheNewestMaxEventsPurgingInBatches) {
  FileHistoryOptions options;
  options.keep = 0;
  options.max_events = 100;
  // Three full batches and 77 more, so the run ends with events appended since the third batch.
  // The limit of 100 must look exact even then.
  const std::uint64_t kAppended = 3 * SqliteHistory::kPurgeBatch + 77;
  std::uint64_t epoch;
  {
    std::unique_ptr<SqliteHistory> history = OpenOrFail(options);
    ASSERT_NE(history, nullptr);
    epoch = history->epoch();
    AppendRange(*history, 1, kAppended, NowMs());
    history->Flush();
    // A client at kAppended - 100 lacks exactly the newest 100 events. One step further back it
    // would also need event kAppended - 100, which is past the limit, so it is refused.
    EXPECT_EQ(SeqsOf(*history->EventsAfter(epoch, kAppended - 100, 1000)),
              Range(kAppended - 99, kAppended));
    EXPECT_FALSE(
        history->EventsAfter(epoch, kAppended - 101, 1000).has_value());
  }
  // More than max_events, so the reopened history shows whether events over the limit come back:
  // it must still load 100, not 200.
  options.keep = 200;
  std::unique_ptr<SqliteHistory> history = OpenOrFail(options);
  ASSERT_NE(history, nullptr);
  EXPECT_EQ(SeqsOf(history->Recent()), Range(kAppended - 99, kAppended));
  EXPECT_EQ(history->last_seq(), kAppended);
}

TEST_F(SqliteHistoryTest, ForgetsEventsOlderThanTheDaysKept) {
  FileHistoryOptions options;
  options.days = 30;
  std::uint64_t epoch;
  {
    std::unique_ptr<SqliteHistory> history = OpenOrFail(options);
    ASSERT_NE(history, nullptr);
    epoch = history->epoch();
    // The caller supplies the time, so ages can be set without waiting: 1 to 3 are past the 30
    // days kept, 4 and 5 well within them.
    AppendRange(*history, 1, 3, NowMs() - 40 * kDayMs);
    AppendRange(*history, 4, 5, NowMs() - 20 * kDayMs);
    history->Flush();
  }
  std::unique_ptr<SqliteHistory> history = OpenOrFail(options);
  ASSERT_NE(history, nullptr);
  history->Flush();
  EXPECT_EQ(SeqsOf(history->Recent()), Range(4, 5));
  EXPECT_EQ(SeqsOf(*history->EventsAfter(epoch, 3, 200)), Range(4, 5));
  // This client would still need event 3, which is gone. It is refused rather than handed a list
  // with a silent gap; the one that saw 3 misses nothing.
  EXPECT_FALSE(history->EventsAfter(epoch, 2, 200).has_value());
  // Forgetting never renumbers.
  EXPECT_EQ(history->Append(NowMs(), BytesOf(6)).seq, 6u);
}

TEST_F(SqliteHistoryTest, NoLimitsKeepEverything) {
  FileHistoryOptions options;
  options.keep = 1;
  // Zero switches the limit off, for days as for max_events. Otherwise events stamped one
  // millisecond into 1970 would be the first to go.
  options.days = 0;
  options.max_events = 0;
  std::unique_ptr<SqliteHistory> history = OpenOrFail(options);
  ASSERT_NE(history, nullptr);
  AppendRange(*history, 1, 3, 1);  // 1970
  history->Flush();
  EXPECT_EQ(SeqsOf(*history->EventsAfter(history->epoch(), 0, 200)),
            Range(1, 3));
}

// Kills a child process that writes flat out, once it has reported some
// written events, and reads the file it left.
TEST_F(SqliteHistoryTest, AKilledHostLosesNothingItHadWritten) {
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child leaves only through _exit or the kill. Returning would run the fixture's destructor
  // in the child and delete the directory the parent is about to read.
  if (child == 0) {
    close(report[0]);
    // Every event stays, so the file shows each one that was written.
    FileHistoryOptions keep_all;
    keep_all.days = 0;
    keep_all.max_events = 0;
    SqliteHistory::Opened opened = SqliteHistory::Open(path_, keep_all);
    if (opened.history == nullptr) _exit(2);
    for (std::uint64_t seq = 1;; ++seq) {
      opened.history->Append(seq, BytesOf(seq));
      // Ahead of the writer, but not so far that memory fills.
      if (seq - opened.history->written_seq() > 20000) opened.history->Flush();
      if (seq % 64 == 0) {
        const std::uint64_t written = opened.history->written_seq();
        if (write(report[1], &written, sizeof written) != sizeof written) {
          _exit(3);
        }
      }
    }
  }
  // With the parent's copy of the write end closed, a child that dies early ends the pipe, and the
  // read below fails at once instead of waiting out the poll.
  close(report[1]);
  struct Reaper {
    pid_t pid;
    // Runs on a failed ASSERT too, so the child never outlives the test. Waiting for it ensures
    // that it is gone before the parent opens the file.
    ~Reaper() {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  };
  std::uint64_t reported = 0;
  {
    Reaper reaper{child};
    // Several batches in, so the kill lands while events are on their way.
    while (reported < 2000) {
      pollfd readable{report[0], POLLIN, 0};
      ASSERT_EQ(poll(&readable, 1, 30000), 1) << "no report from the child";
      ASSERT_EQ(read(report[0], &reported, sizeof reported),
                static_cast<ssize_t>(sizeof reported));
    }
  }
  close(report[0]);

  FileHistoryOptions options;
  options.days = 0;
  options.max_events = 0;
  std::unique_ptr<SqliteHistory> history = OpenOrFail(options);
  ASSERT_NE(history, nullptr);
  const std::uint64_t last = history->last_seq();
  // The child may write more between its last report and the kill, so the file can be ahead of the
  // report but never behind it.
  EXPECT_GE(last, reported);
  const std::optional<std::vector<Event>> events =
      history->EventsAfter(history->epoch(), 0, last);
  ASSERT_TRUE(events.has_value());
  ASSERT_EQ(events->size(), last);
  for (const Event& event : *events) {
    ASSERT_EQ(*event.bytes, BytesText(event.seq));
  }
  EXPECT_EQ(history->Append(NowMs(), BytesOf(last + 1)).seq, last + 1);
}

void WriteFile(const std::string& path, const std::string& bytes,
               std::streamoff at = 0) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  // Opening for both reading and writing keeps what the file holds but fails if there is none;
  // only then is it created. So bytes outside the written range survive.
  if (!file) file.open(path, std::ios::out | std::ios::binary);
  file.seekp(at);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void RunSql(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // EXPECT and not ASSERT, so that the database is closed even when the statement fails.
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

TEST_F(SqliteHistoryTest, ABadFileIsRefusedWithItsReason) {
  const std::string path = path_;
  const std::string dir = dir_.string();
  const struct {
    const char* name;
    std::function<std::string()> make;  // gives the path to open
    const char* reason;
  } kCases[] = {
      {"not a database",
       [&] {
         WriteFile(path, std::string(8192, 'x'));
         return path;
       },
       "not a database"},
      {"another program's database",
       [&] {
         RunSql(path, "CREATE TABLE songs(title TEXT)");
         return path;
       },
       "not an Oxli history file"},
      {"another version's history file",
       [&] {
         { SqliteHistory::Open(path, {}); }
         // The unnamed result above is destroyed at the end of its statement, so the history is
         // closed before its version is changed.
         RunSql(path, "PRAGMA user_version = 2");
         return path;
       },
       "another Oxli version"},
      {"a damaged history file",
       [&] {
         {
           SqliteHistory::Opened opened = SqliteHistory::Open(path, {});
           // The bodies alone come to about 35,000 bytes, so the file reaches well past the part
           // overwritten below.
           for (std::uint64_t seq = 1; seq <= 2000; ++seq) {
             opened.history->Append(seq, BytesOf(seq));
           }
         }
         // Moves anything still in the write-ahead log into the main file. Pages left in the log
         // could otherwise stand in for the overwritten ones and hide the damage.
         RunSql(path, "PRAGMA wal_checkpoint(TRUNCATE)");
         // Overwrites bytes 12288 to 16383 and leaves the header alone, so the file still passes
         // as an SQLite database and the damage lies deeper in.
         WriteFile(path, std::string(4096, '\xA5'), 3 * 4096);
         return path;
       },
       "damaged"},
      {"a directory", [&] { return dir; }, "unable to open"},
      {"inside a file",
       [&] {
         WriteFile(path, "plain text");
         return path + "/history.db";
       },
       "unable to open"},
      {"in a missing directory", [&] { return dir + "/missing/history.db"; },
       "unable to open"},
  };
  for (const auto& c : kCases) {
    // The cases share one path, so each must start from an empty directory.
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    const std::string opened_path = c.make();
    SqliteHistory::Opened opened = SqliteHistory::Open(opened_path, {});
    EXPECT_EQ(opened.history, nullptr) << c.name;
    EXPECT_NE(opened.error.find(opened_path), std::string::npos)
        << c.name << ": " << opened.error;
    EXPECT_NE(opened.error.find(c.reason), std::string::npos)
        << c.name << ": " << opened.error;
  }
}

}  // namespace
}  // namespace oxli::history
