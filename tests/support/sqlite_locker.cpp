#include "tests/support/sqlite_locker.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/hang_guard.h"

SqliteFileLocker::~SqliteFileLocker() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool SqliteFileLocker::Lock(const std::string &path, int holdMilliseconds) {
  int ready[2];
  if (pipe(ready) != 0) return false;
  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    close(ready[0]);
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
            SQLITE_OK ||
        sqlite3_busy_timeout(db, orvixtest::kHangGuardMs) != SQLITE_OK ||
        sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK)
      _exit(2);
    char byte = 1;
    if (write(ready[1], &byte, 1) != 1) _exit(3);
    timespec hold = {holdMilliseconds / 1000, (holdMilliseconds % 1000) * 1000000L};
    while (nanosleep(&hold, &hold) != 0 && errno == EINTR) {}
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    _exit(0);
  }
  close(ready[1]);
  pollfd wait = {ready[0], POLLIN, 0};
  char byte = 0;
  bool locked = poll(&wait, 1, orvixtest::kHangGuardMs) == 1 && read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  return locked;
}

bool SqliteFileLocker::Wait() {
  if (pid_ <= 0) return false;
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &status, 0);
  } while (r < 0 && errno == EINTR);
  pid_ = -1;
  return r > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
