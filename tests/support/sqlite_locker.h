// Another program holding an SQLite file, as a second program on the same
// store (the audit digester, an operator's shell, a backup) may: either
// locked whole for a given time, or read inside an open transaction until
// released. Each runs orvix-sqlite-holder, so that its locks are its own.
#pragma once

#include <string>

#include <sys/types.h>

#include "tests/support/hang_guard.h"

// One holder program; ends it (killed) when it is still running.
class SqliteHolderProcess {
 public:
  SqliteHolderProcess() = default;
  ~SqliteHolderProcess();
  SqliteHolderProcess(const SqliteHolderProcess &) = delete;
  SqliteHolderProcess &operator=(const SqliteHolderProcess &) = delete;

 protected:
  // Returns once the holder holds the file; false when it could not take it
  // within waitMilliseconds (the holder has then ended).
  bool Start(const char *mode, const std::string &path, int waitMilliseconds, int holdMilliseconds);
  // Waits for the holder to end, after closing its input when release is
  // set (which ends its hold): true when it held the file and exited 0.
  bool End(bool release);

 private:
  pid_t pid_ = -1;
  int input_ = -1;  // the holder's standard input; closing it lets go
};

// Takes an exclusive lock and holds it for the given time; no other
// connection can read or write the file meanwhile.
class SqliteFileLocker : private SqliteHolderProcess {
 public:
  // Returns once the lock is held (false when it could not be had within
  // the hang guard).
  bool Lock(const std::string &path, int holdMilliseconds);
  // Waits for the process to release the lock and end: true when it held
  // the lock and ended normally.
  bool Wait();
};

// Reads the file in a transaction that stays open, and so keeps a shared
// lock: other connections read and write, but a commit cannot take the
// file until the reader ends.
class SqliteFileReader : private SqliteHolderProcess {
 public:
  // Returns once the reader has read the file; false when it could not
  // read within waitMilliseconds (0: at once). The reader holds until
  // Release, or for the hang guard at most.
  bool Hold(const std::string &path, int waitMilliseconds = orvixtest::kHangGuardMs);
  // Ends the reader's transaction and waits for it to end: true when it
  // held the file and ended normally.
  bool Release();
};
