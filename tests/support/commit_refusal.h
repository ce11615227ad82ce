// Makes the store's commits fail from outside while it is held, on either
// database; the writes before a commit still go through.
// - PostgreSQL: a deferred constraint refuses every history row at commit.
// - SQLite: another program reads the file in an open transaction (as an
//   operator's shell or a backup may), so that a commit cannot take the
//   file and fails once the store's lock wait is over. Give the store a
//   short lock wait.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "tests/support/sqlite_locker.h"
#include "tests/support/store_db.h"

class CommitRefusal {
 public:
  // Start it while this process holds no transaction on the store.
  ::testing::AssertionResult Hold(StoreDatabase &db);
  // Commits go through again: the reader has ended, or the constraint is
  // dropped.
  ::testing::AssertionResult Release();
  // What the driver says of a refused commit, as the store logs it.
  std::string Message() const;

 private:
  StoreDatabase *db_ = nullptr;
  SqliteFileReader reader_;
};
