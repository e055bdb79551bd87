#include "host/history/sqlite_history.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "protocol/extension.h"

namespace oxli::history {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kDayMs = 24 * 60 * 60 * 1000;
constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();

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

void RunSql(const std::string& path, const char* sql);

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
  // Events of 1970, which no age limit may take.
  FileHistoryOptions options;
  options.days = 0;
  std::uint64_t epoch;
  {
    std::unique_ptr<SqliteHistory> history = OpenOrFail(options);
    ASSERT_NE(history, nullptr);
    epoch = history->epoch();
    EXPECT_GT(epoch, 0u);
    AppendRange(*history, 1, 5, 77);
  }
  std::unique_ptr<SqliteHistory> history = OpenOrFail(options);
  ASSERT_NE(history, nullptr);
  EXPECT_EQ(history->epoch(), epoch);
  EXPECT_EQ(history->last_seq(), 5u);
  EXPECT_EQ(SeqsOf(history->Recent(kAll)), Range(1, 5));
  EXPECT_EQ(*history->Recent(kAll).back().bytes, BytesText(5));
  // Read back, an event comes numbered as it went out.
  EXPECT_EQ(*history->Recent(kAll).back().numbered,
            protocol::BuildNumberedEvent(5, 77, BytesText(5)));
  EXPECT_EQ(history->Append(NowMs(), BytesOf(6)).seq, 6u);
  // A client that saw 2 before the restart gets exactly what followed.
  EXPECT_EQ(SeqsOf(*history->EventsAfter(epoch, 2, kAll)), Range(3, 6));
  EXPECT_FALSE(history->EventsAfter(epoch + 1, 2, kAll).has_value());
}

TEST_F(SqliteHistoryTest, ResumesFromFurtherBackThanMemoryHolds) {
  FileHistoryOptions options;
  options.keep = 2;
  std::unique_ptr<SqliteHistory> history = OpenOrFail(options);
  ASSERT_NE(history, nullptr);
  const std::uint64_t epoch = history->epoch();
  const std::uint64_t now = NowMs();
  AppendRange(*history, 1, 300, now);
  // Asked at once, before the writer has caught up, and again after.
  for (int round = 0; round < 2; ++round) {
    const std::optional<std::vector<Event>> events =
        history->EventsAfter(epoch, 3, kAll);
    ASSERT_TRUE(events.has_value()) << "round " << round;
    EXPECT_EQ(SeqsOf(*events), Range(4, 300)) << "round " << round;
    EXPECT_EQ(*events->front().bytes, BytesText(4));
    EXPECT_EQ(SeqsOf(history->Recent(kAll)), Range(299, 300));
    history->Flush();
  }
  EXPECT_EQ(history->written_seq(), 300u);
  // The bound counts what comes from the file and from memory alike.
  std::size_t bytes = 0;
  for (std::uint64_t seq = 4; seq <= 300; ++seq) {
    bytes += protocol::BuildNumberedEvent(seq, now, BytesText(seq)).size();
  }
  EXPECT_TRUE(history->EventsAfter(epoch, 3, bytes).has_value());
  EXPECT_FALSE(history->EventsAfter(epoch, 3, bytes - 1).has_value());
  const std::size_t last_two =
      protocol::BuildNumberedEvent(299, now, BytesText(299)).size() +
      protocol::BuildNumberedEvent(300, now, BytesText(300)).size();
  EXPECT_TRUE(history->EventsAfter(epoch, 298, last_two).has_value());
  EXPECT_FALSE(history->EventsAfter(epoch, 298, last_two - 1).has_value());
}

TEST_F(SqliteHistoryTest, KeepsOnlyTheNewestMaxEventsPurgingInBatches) {
  FileHistoryOptions options;
  options.keep = 0;
  options.max_events = 100;
  const std::uint64_t kAppended = 3 * SqliteHistory::kPurgeBatch + 77;
  std::uint64_t epoch;
  {
    std::unique_ptr<SqliteHistory> history = OpenOrFail(options);
    ASSERT_NE(history, nullptr);
    epoch = history->epoch();
    AppendRange(*history, 1, kAppended, NowMs());
    history->Flush();
    EXPECT_EQ(SeqsOf(*history->EventsAfter(epoch, kAppended - 100, kAll)),
              Range(kAppended - 99, kAppended));
    EXPECT_FALSE(
        history->EventsAfter(epoch, kAppended - 101, kAll).has_value());
  }
  options.keep = 200;
  std::unique_ptr<SqliteHistory> history = OpenOrFail(options);
  ASSERT_NE(history, nullptr);
  EXPECT_EQ(SeqsOf(history->Recent(kAll)), Range(kAppended - 99, kAppended));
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
    AppendRange(*history, 1, 3, NowMs() - 40 * kDayMs);
    AppendRange(*history, 4, 5, NowMs() - 20 * kDayMs);
    history->Flush();
  }
  std::unique_ptr<SqliteHistory> history = OpenOrFail(options);
  ASSERT_NE(history, nullptr);
  history->Flush();
  EXPECT_EQ(SeqsOf(history->Recent(kAll)), Range(4, 5));
  EXPECT_EQ(SeqsOf(*history->EventsAfter(epoch, 3, kAll)), Range(4, 5));
  EXPECT_FALSE(history->EventsAfter(epoch, 2, kAll).has_value());
  // Forgetting never renumbers.
  EXPECT_EQ(history->Append(NowMs(), BytesOf(6)).seq, 6u);
}

TEST_F(SqliteHistoryTest, NoLimitsKeepEverything) {
  FileHistoryOptions options;
  options.keep = 1;
  options.days = 0;
  options.max_events = 0;
  std::unique_ptr<SqliteHistory> history = OpenOrFail(options);
  ASSERT_NE(history, nullptr);
  AppendRange(*history, 1, 3, 1);  // 1970
  history->Flush();
  EXPECT_EQ(SeqsOf(*history->EventsAfter(history->epoch(), 0, kAll)),
            Range(1, 3));
}

// Ways a file breaks under the running room, and mends again: someone drops
// its table, or it may grow no further (as on a full disk: SQLite sees a
// short write, as a file size limit gives it).
struct Breakage {
  const char* name;
  std::function<void(const std::string& path)> do_break;
  std::function<void(const std::string& path)> mend;
};

std::vector<Breakage> Breakages() {
  static rlimit kept{};
  return {
      {"table dropped",
       [](const std::string& path) { RunSql(path, "DROP TABLE events"); },
       [](const std::string& path) {
         RunSql(path,
                "CREATE TABLE events(seq INTEGER PRIMARY KEY, ms INTEGER NOT "
                "NULL, bytes BLOB NOT NULL)");
       }},
      {"no room to grow",
       [](const std::string& path) {
         ASSERT_NE(signal(SIGXFSZ, SIG_IGN), SIG_ERR);
         ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &kept), 0);
         std::error_code ignored;
         const auto size = [&](const std::string& file) {
           const auto bytes = fs::file_size(file, ignored);
           return ignored ? 0 : bytes;
         };
         rlimit small = kept;
         small.rlim_cur = std::max(size(path), size(path + "-wal"));
         ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
       },
       [](const std::string&) {
         ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &kept), 0);
       }},
  };
}

TEST_F(SqliteHistoryTest,
       AFailedWriteIsReportedOncePerStretchAndItsEventsLost) {
  for (const Breakage& breakage : Breakages()) {
    SCOPED_TRACE(breakage.name);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    FileHistoryOptions options;
    options.keep = 1;
    std::unique_ptr<SqliteHistory> history = OpenOrFail(options);
    ASSERT_NE(history, nullptr);
    const std::uint64_t epoch = history->epoch();
    AppendRange(*history, 1, 3, NowMs());
    history->Flush();
    EXPECT_FALSE(history->TakeWriteError().has_value());

    breakage.do_break(path_);
    AppendRange(*history, 4, 6, NowMs());
    history->Flush();
    const std::optional<std::string> error = history->TakeWriteError();
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find("cannot write the history file"), std::string::npos)
        << *error;
    // Another batch that fails the same way is no news.
    AppendRange(*history, 7, 7, NowMs());
    history->Flush();
    EXPECT_FALSE(history->TakeWriteError().has_value());
    // The room goes on numbering; what memory still holds can be resumed.
    EXPECT_FALSE(history->EventsAfter(epoch, 3, kAll).has_value());
    EXPECT_EQ(SeqsOf(*history->EventsAfter(epoch, 6, kAll)), Range(7, 7));

    // Once writing works again, the next failure is said again.
    breakage.mend(path_);
    AppendRange(*history, 8, 8, NowMs());
    history->Flush();
    EXPECT_EQ(history->written_seq(), 8u);
    EXPECT_FALSE(history->TakeWriteError().has_value());
    breakage.do_break(path_);
    AppendRange(*history, 9, 9, NowMs());
    history->Flush();
    EXPECT_TRUE(history->TakeWriteError().has_value());
    breakage.mend(path_);
  }
}

// Kills a child process that writes flat out, once it has reported some
// written events, and reads the file it left.
TEST_F(SqliteHistoryTest, AKilledHostLosesNothingItHadWritten) {
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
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
  close(report[1]);
  struct Reaper {
    pid_t pid;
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
  EXPECT_GE(last, reported);
  const std::optional<std::vector<Event>> events =
      history->EventsAfter(history->epoch(), 0, kAll);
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
         RunSql(path, "PRAGMA user_version = 2");
         return path;
       },
       "another Oxli version"},
      {"a damaged history file",
       [&] {
         {
           SqliteHistory::Opened opened = SqliteHistory::Open(path, {});
           for (std::uint64_t seq = 1; seq <= 2000; ++seq) {
             opened.history->Append(NowMs(), BytesOf(seq));
           }
         }
         RunSql(path, "PRAGMA wal_checkpoint(TRUNCATE)");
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
