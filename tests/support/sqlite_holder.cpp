// Holds an SQLite file from a program of its own, as another program on
// the same store does. It is a program rather than a forked child because
// SQLite keeps its file locks per process: a child forked from a test that
// has the file open starts from a copy of the parent's lock bookkeeping.
//
//   orvix-sqlite-holder exclusive|read <file> <wait ms> <hold ms>
//
// "exclusive" takes the whole file, as a writer does for its commit.
// "read" reads the file inside an open transaction and keeps its shared
// lock, as an operator's shell, a backup or a report tool does: writes
// still go through, but no commit can take the file until the reader ends.
//
// Once it holds the file it writes one byte to standard output. It lets go
// when its standard input ends or after the hold, then exits 0; it exits 2
// when it could not take the file within the wait (0: fails at once).
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <poll.h>
#include <sqlite3.h>
#include <unistd.h>

namespace {

bool TakeFile(sqlite3 *db, bool exclusive) {
  if (exclusive) return sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
  if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
  // The first read of the transaction takes the shared lock, which stays
  // until the transaction ends.
  sqlite3_stmt *read = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM sqlite_master", -1, &read, nullptr) != SQLITE_OK)
    return false;
  bool ok = sqlite3_step(read) == SQLITE_ROW;
  sqlite3_finalize(read);
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 5 || (std::strcmp(argv[1], "exclusive") != 0 && std::strcmp(argv[1], "read") != 0))
    return 1;
  const bool exclusive = std::strcmp(argv[1], "exclusive") == 0;
  const int waitMs = std::atoi(argv[3]);
  const int holdMs = std::atoi(argv[4]);
  sqlite3 *db = nullptr;
  int flags = SQLITE_OPEN_READWRITE | (exclusive ? SQLITE_OPEN_CREATE : 0);
  if (sqlite3_open_v2(argv[2], &db, flags, nullptr) != SQLITE_OK ||
      sqlite3_busy_timeout(db, waitMs) != SQLITE_OK || !TakeFile(db, exclusive))
    return 2;
  char held = 1;
  if (write(STDOUT_FILENO, &held, 1) != 1) return 3;
  pollfd input = {STDIN_FILENO, POLLIN, 0};
  while (poll(&input, 1, holdMs) < 0 && errno == EINTR) {}
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return 0;
}
