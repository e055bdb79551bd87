/*
 * Wraps SQLite's C calls: a statement is prepared once, then bound, stepped, read and reset before
 * its next run, while Execute runs SQL text directly. A prepare that fails leaves the statement
 * null, which ok() reports.
 */
#include "host/history/sqlite_statement.h"

namespace oxli::history {

Statement::Statement(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* prepared = nullptr;
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()),
                         &prepared, nullptr) == SQLITE_OK) {
    statement_.reset(prepared);
  }
}

void Statement::Bind(int index, std::int64_t value) {
  sqlite3_bind_int64(statement_.get(), index, value);
}

// SQLITE_STATIC makes SQLite keep the pointer instead of a copy, so the bytes must stay unchanged
// until Reset clears the binding.
void Statement::Bind(int index, std::string_view blob) {
  sqlite3_bind_blob64(statement_.get(), index, blob.data(), blob.size(),
                      SQLITE_STATIC);
}

int Statement::Step() { return sqlite3_step(statement_.get()); }

void Statement::Reset() {
  sqlite3_reset(statement_.get());
  sqlite3_clear_bindings(statement_.get());
}

std::int64_t Statement::Integer(int column) const {
  return sqlite3_column_int64(statement_.get(), column);
}

// The view points into SQLite's memory and ends with the next Step or Reset; NULL and an empty
// blob both give an empty view.
std::string_view Statement::Blob(int column) const {
  const void* data = sqlite3_column_blob(statement_.get(), column);
  const int size = sqlite3_column_bytes(statement_.get(), column);
  if (data == nullptr || size <= 0) return {};
  return std::string_view(static_cast<const char*>(data),
                          static_cast<std::size_t>(size));
}

bool Execute(sqlite3* db, const char* sql, std::string& error) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) {
    return true;
  }
  error = message != nullptr ? message : sqlite3_errmsg(db);
  sqlite3_free(message);
  return false;
}

}  // namespace oxli::history
