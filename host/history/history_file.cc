#include "host/history/history_file.h"

#include <utility>

#include "host/room/history_store.h"

namespace oxli::history {
namespace {

// Marks the file as ours, so another program's database is refused rather
// than written into.
constexpr int kApplicationId = 0x4F584C48;  // "OXLH"
constexpr int kSchemaVersion = 1;

// The first column of the first row; std::nullopt with the reason when the
// query fails or gives no row.
std::optional<std::string> QueryValue(sqlite3* db, std::string_view sql,
                                      std::string& error) {
  Statement statement(db, sql);
  if (statement.ok() && statement.Step() == SQLITE_ROW) {
    return std::string(statement.Blob(0));
  }
  error = sqlite3_errmsg(db);
  return std::nullopt;
}

std::optional<std::int64_t> QueryInteger(sqlite3* db, std::string_view sql,
                                         std::string& error) {
  Statement statement(db, sql);
  if (statement.ok() && statement.Step() == SQLITE_ROW) {
    return statement.Integer(0);
  }
  error = sqlite3_errmsg(db);
  return std::nullopt;
}

// Makes the tables, the first values and both header marks in one transaction. A process killed
// halfway leaves id 0 and no tables, which CheckOwnership again takes for a new file.
bool CreateSchema(sqlite3* db, std::string& error) {
  const std::string sql =
      "BEGIN IMMEDIATE;"
      "CREATE TABLE meta(key TEXT PRIMARY KEY, value INTEGER NOT NULL);"
      "CREATE TABLE events(seq INTEGER PRIMARY KEY, ms INTEGER NOT NULL,"
      " bytes BLOB NOT NULL);"
      "INSERT INTO meta VALUES('last_seq', 0), ('epoch', " +
      std::to_string(NewEpoch()) +
      ");"
      "PRAGMA application_id = " +
      std::to_string(kApplicationId) +
      ";"
      "PRAGMA user_version = " +
      std::to_string(kSchemaVersion) + ";COMMIT;";
  if (Execute(db, sql.c_str(), error)) return true;
  std::string ignored;
  // Ends the transaction a failed statement may have left open; its own error is dropped so that
  // the first reason stands.
  Execute(db, "ROLLBACK", ignored);
  return false;
}

// Makes the file ours when it is new, and refuses one that is not.
bool CheckOwnership(sqlite3* db, std::string& error) {
  const std::optional<std::int64_t> id =
      QueryInteger(db, "PRAGMA application_id", error);
  const std::optional<std::int64_t> tables =
      QueryInteger(db, "SELECT count(*) FROM sqlite_schema", error);
  const std::optional<std::int64_t> version =
      QueryInteger(db, "PRAGMA user_version", error);
  if (!id || !tables || !version) return false;
  // Id 0 is also what a database has that never set one, so only an empty file counts as new; one
  // with tables falls through to the refusal below.
  if (*id == 0 && *tables == 0) {
    if (CreateSchema(db, error)) return true;
    error = "cannot make the history file: " + error;
    return false;
  }
  if (*id != kApplicationId) {
    error = "not an Oxli history file";
    return false;
  }
  if (*version != kSchemaVersion) {
    error = "a history file of another Oxli version";
    return false;
  }
  return true;
}

// A run that ended without closing the file (killed, or the machine went
// down) may have numbered events it never wrote, and clients hold those
// numbers: the numbering goes on in a new epoch, so that no number of an
// epoch ever names two events. Then the file is marked open until
// MarkClosed.
bool NoteOpened(sqlite3* db, std::string& error) {
  // A new file has no 'open' row yet, which reads as 0. Say the file ends at 40 and a killed run
  // had sent 41 and 42: the next run also goes on from 41, but its new epoch keeps the two events
  // apart.
  const std::optional<std::int64_t> left_open = QueryInteger(
      db, "SELECT coalesce((SELECT value FROM meta WHERE key = 'open'), 0)",
      error);
  if (!left_open) return false;
  std::string sql = "BEGIN IMMEDIATE;";
  if (*left_open != 0) {
    sql += "UPDATE meta SET value = " + std::to_string(NewEpoch()) +
           " WHERE key = 'epoch';";
  }
  sql += "INSERT OR REPLACE INTO meta VALUES('open', 1);COMMIT;";
  if (Execute(db, sql.c_str(), error)) return true;
  std::string ignored;
  Execute(db, "ROLLBACK", ignored);
  return false;
}

}  // namespace

// Takes back the mark that NoteOpened set, so it must come after the last Write: events numbered
// later would not be covered by it.
bool HistoryFile::MarkClosed(std::string& error) {
  return Execute(db_.get(), "UPDATE meta SET value = 0 WHERE key = 'open'",
                 error);
}

std::unique_ptr<HistoryFile> HistoryFile::Open(const std::string& path,
                                               bool check_whole,
                                               std::string& error) {
  sqlite3* raw = nullptr;
  // One thread uses a connection, so SQLite need not lock around each call.
  const int opened = sqlite3_open_v2(
      path.c_str(), &raw,
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
      nullptr);
  Database db(raw);
  const auto fail = [&error, &path](std::string_view reason) {
    error = path + ": " + std::string(reason);
    return nullptr;
  };
  if (opened != SQLITE_OK) {
    return fail(raw != nullptr ? sqlite3_errmsg(raw) : "cannot open");
  }
  if (sqlite3_db_readonly(db.get(), "main") == 1) {
    return fail("the file is read-only");
  }
  // The writer's commits and the room's reads meet only at a checkpoint.
  sqlite3_busy_timeout(db.get(), 2000);
  std::string reason;
  const std::optional<std::string> mode =
      QueryValue(db.get(), "PRAGMA journal_mode = WAL", reason);
  if (!mode) return fail(reason);
  if (*mode != "wal") return fail("cannot keep a write-ahead log beside it");
  if (check_whole) {
    const std::optional<std::string> verdict =
        QueryValue(db.get(), "PRAGMA quick_check", reason);
    if (!verdict) return fail(reason);
    if (*verdict != "ok") return fail("the file is damaged: " + *verdict);
  }
  if (!CheckOwnership(db.get(), reason)) return fail(reason);
  // A commit survives the process being killed; only a power cut may lose
  // the newest ones, and never the file.
  if (!Execute(db.get(), "PRAGMA synchronous = NORMAL", reason)) {
    return fail(reason);
  }
  if (check_whole && !NoteOpened(db.get(), reason)) return fail(reason);
  const std::optional<std::int64_t> epoch = QueryInteger(
      db.get(), "SELECT value FROM meta WHERE key = 'epoch'", reason);
  const std::optional<std::int64_t> last_seq = QueryInteger(
      db.get(),
      "SELECT max(coalesce((SELECT value FROM meta WHERE key = 'last_seq'), "
      "0), coalesce((SELECT max(seq) FROM events), 0))",
      reason);
  if (!epoch || !last_seq || *epoch <= 0 || *last_seq < 0) {
    return fail("the file is damaged: " +
                (reason.empty() ? std::string("no numbering") : reason));
  }
  auto file = std::unique_ptr<HistoryFile>(
      new HistoryFile(std::move(db), static_cast<std::uint64_t>(*epoch),
                      static_cast<std::uint64_t>(*last_seq)));
  if (!file->read_.ok() || !file->insert_.ok() || !file->set_last_seq_.ok() ||
      !file->purge_.ok()) {
    return fail(sqlite3_errmsg(file->db_.get()));
  }
  return file;
}

HistoryFile::HistoryFile(Database db, std::uint64_t epoch,
                         std::uint64_t last_seq)
    : db_(std::move(db)),
      epoch_(epoch),
      last_seq_(last_seq),
      read_(db_.get(),
            "SELECT seq, ms, bytes FROM events WHERE seq > ?1 AND seq < ?2 "
            "ORDER BY seq"),
      insert_(db_.get(), "INSERT INTO events VALUES(?1, ?2, ?3)"),
      set_last_seq_(db_.get(),
                    "UPDATE meta SET value = ?1 WHERE key = 'last_seq'"),
      purge_(db_.get(),
             "DELETE FROM events WHERE seq IN (SELECT seq FROM events ORDER BY "
             "seq LIMIT ?3) AND (ms < ?1 OR seq <= ?2)") {}

std::optional<std::vector<Event>> HistoryFile::Read(std::uint64_t after,
                                                    std::uint64_t before,
                                                    std::size_t max_bytes) {
  read_.Bind(1, static_cast<std::int64_t>(after));
  read_.Bind(2, static_cast<std::int64_t>(before));
  std::vector<Event> events;
  std::size_t bytes = 0;
  int step;
  while ((step = read_.Step()) == SQLITE_ROW) {
    events.push_back(
        MakeEvent(static_cast<std::uint64_t>(read_.Integer(0)),
                  static_cast<std::uint64_t>(read_.Integer(1)),
                  std::make_shared<const std::string>(read_.Blob(2))));
    bytes += events.back().numbered->size();
    // The event that passes the limit leaves step at SQLITE_ROW, so the check below gives
    // std::nullopt rather than a list cut short.
    if (bytes > max_bytes) break;
  }
  // A statement left on a row would keep its read transaction open and hold back checkpoints.
  read_.Reset();
  if (step != SQLITE_DONE) return std::nullopt;
  return events;
}

bool HistoryFile::Write(const EventBatch& events, std::string& error) {
  if (!Execute(db_.get(), "BEGIN", error)) return false;
  bool written = true;
  for (std::size_t at = 0; at < events.size(); ++at) {
    const EventBatch::Entry event = events[at];
    insert_.Bind(1, static_cast<std::int64_t>(event.seq));
    insert_.Bind(2, static_cast<std::int64_t>(event.ms));
    insert_.Bind(3, event.bytes);
    written = insert_.Step() == SQLITE_DONE;
    insert_.Reset();
    if (!written) break;
  }
  if (written && !events.empty()) {
    set_last_seq_.Bind(1, static_cast<std::int64_t>(events.last_seq()));
    written = set_last_seq_.Step() == SQLITE_DONE;
    set_last_seq_.Reset();
  }
  if (written && Execute(db_.get(), "COMMIT", error)) return true;
  if (error.empty()) error = sqlite3_errmsg(db_.get());
  std::string ignored;
  Execute(db_.get(), "ROLLBACK", ignored);
  return false;
}

// Looks only at the oldest rows by number, up to batch of them. With rows 1 to 500, batch 100,
// seq_through 30 and ms_before 0, rows 1 to 30 go. A row past the batch waits for a later call
// even when it is old enough.
std::optional<std::size_t> HistoryFile::Purge(std::uint64_t ms_before,
                                              std::uint64_t seq_through,
                                              std::size_t batch,
                                              std::string& error) {
  purge_.Bind(1, static_cast<std::int64_t>(ms_before));
  purge_.Bind(2, static_cast<std::int64_t>(seq_through));
  purge_.Bind(3, static_cast<std::int64_t>(batch));
  const int step = purge_.Step();
  purge_.Reset();
  if (step != SQLITE_DONE) {
    error = sqlite3_errmsg(db_.get());
    return std::nullopt;
  }
  return static_cast<std::size_t>(sqlite3_changes(db_.get()));
}

}  // namespace oxli::history
