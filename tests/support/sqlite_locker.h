// Another process that takes an exclusive lock on an SQLite file and holds
// it for a given time, as a second program on the same store (the audit
// digester, an operator's tool) may.
#pragma once

#include <string>

#include <sys/types.h>

class SqliteFileLocker {
 public:
  SqliteFileLocker() = default;
  ~SqliteFileLocker();
  SqliteFileLocker(const SqliteFileLocker &) = delete;
  SqliteFileLocker &operator=(const SqliteFileLocker &) = delete;
  // Returns once the lock is held (false when it could not be had within
  // five seconds).
  bool Lock(const std::string &path, int holdMilliseconds);
  // Waits for the process to release the lock and end: true when it held
  // the lock and ended normally.
  bool Wait();

 private:
  pid_t pid_ = -1;
};
