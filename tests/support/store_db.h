// A fresh database per test for the store suite, and a second, plain ODBC
// connection to it that checks and prepares rows without the store's code.
//
// "sqlite": a file in a new temporary folder, through the SQLite3 driver.
// "postgres": a new schema of the database named by ORVIX_TEST_PG, dropped
// again at the end, so that tests can run in parallel.
#pragma once

#include <string>
#include <vector>

#include <sql.h>
#include <sqlext.h>

// Every dialect the suite knows; the tests are registered for each, and
// those of a dialect this run cannot reach skip.
std::vector<std::string> AvailableStoreDialects();
// sqlite always; postgres when ORVIX_TEST_PG is set.
bool StoreDialectAvailable(const std::string &dialect);

class StoreDatabase {
 public:
  explicit StoreDatabase(const std::string &dialect);
  ~StoreDatabase();
  StoreDatabase(const StoreDatabase &) = delete;
  StoreDatabase &operator=(const StoreDatabase &) = delete;

  bool ok() const { return ok_; }
  bool isPostgres() const { return dialect_ == "postgres"; }
  const std::string &connectionString() const { return connection_; }
  const std::string &folder() const { return folder_; }
  // The SQLite database file ("" on PostgreSQL).
  const std::string &file() const { return file_; }

  // Runs one statement on the checking connection; false with the driver's
  // message in lastError().
  bool Exec(const std::string &sql);
  // First column of the first row as text / integer; "<null>" or -999 for
  // NULL, "<none>" or -998 for no row, "<error>" or -997 on failure.
  std::string Text(const std::string &sql);
  long long Int(const std::string &sql);
  // First column of every row, as raw bytes.
  std::vector<std::string> Column(const std::string &sql);
  const std::string &lastError() const { return lastError_; }

  // The text type of a name column when a test creates tables by hand.
  std::string NameType(int width) const;

 private:
  bool Connect();
  void Disconnect();

  std::string dialect_;
  std::string folder_;
  std::string file_;
  std::string schema_;
  std::string connection_;
  std::string lastError_;
  bool ok_ = false;
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
};
