#ifndef OXLI_HOST_HISTORY_SQLITE_STATEMENT_H_
#define OXLI_HOST_HISTORY_SQLITE_STATEMENT_H_

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace oxli::history {

struct DatabaseCloser {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Database = std::unique_ptr<sqlite3, DatabaseCloser>;

// A prepared statement, reset after each use so it can be run again.
class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);

  bool ok() const { return statement_ != nullptr; }
  void Bind(int index, std::int64_t value);
  void Bind(int index, std::string_view blob);
  // SQLITE_ROW, SQLITE_DONE or the error.
  int Step();
  void Reset();
  std::int64_t Integer(int column) const;
  std::string_view Blob(int column) const;

 private:
  struct Finalizer {
    void operator()(sqlite3_stmt* statement) const {
      sqlite3_finalize(statement);
    }
  };
  std::unique_ptr<sqlite3_stmt, Finalizer> statement_;
};

// Runs SQL that returns nothing worth reading; false with the reason set
// when it fails.
bool Execute(sqlite3* db, const char* sql, std::string& error);

}  // namespace oxli::history

#endif  // OXLI_HOST_HISTORY_SQLITE_STATEMENT_H_
