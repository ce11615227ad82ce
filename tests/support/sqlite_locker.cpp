/*
 * Runs the holder program as a child joined to the test by two pipes: its standard input, whose
 * end tells it to let go, and its standard output, on which it writes one byte once it holds the
 * file. Start forks, execs and waits for that byte. End optionally closes the input, then reaps
 * the child and judges it by its exit status. The locker waits out its hold, while the reader
 * releases at once.
 */
#include "tests/support/sqlite_locker.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/hang_guard.h"

namespace {

void ClosePipe(int fds[2]) {
  close(fds[0]);
  close(fds[1]);
}

}  // namespace

// SIGKILL rather than closing the input, so destruction never waits for a hold to run out.
SqliteHolderProcess::~SqliteHolderProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (input_ >= 0) close(input_);
}

bool SqliteHolderProcess::Start(const char *mode, const std::string &path, int waitMilliseconds,
                                int holdMilliseconds) {
  const std::string wait = std::to_string(waitMilliseconds);
  const std::string hold = std::to_string(holdMilliseconds);
  const char *binary = ORVIX_SQLITE_HOLDER_BIN;
  char *const args[] = {const_cast<char *>(binary),       const_cast<char *>(mode),
                        const_cast<char *>(path.c_str()), const_cast<char *>(wait.c_str()),
                        const_cast<char *>(hold.c_str()), nullptr};
  // Close-on-exec: neither end may reach another program the test starts,
  // or the holder would not see its input end.
  int input[2], ready[2];
  if (pipe2(input, O_CLOEXEC) != 0) return false;
  if (pipe2(ready, O_CLOEXEC) != 0) {
    ClosePipe(input);
    return false;
  }
  pid_ = fork();
  if (pid_ == 0) {
    // Exit 126 when the pipes cannot be wired and 127 when exec fails; neither writes the byte, so
    // Start returns false.
    if (dup2(input[0], STDIN_FILENO) < 0 || dup2(ready[1], STDOUT_FILENO) < 0) _exit(126);
    close_range(3, ~0U, 0);  // the test's other pipes and sockets stay with the test
    execv(binary, args);
    _exit(127);
  }
  close(input[0]);
  close(ready[1]);
  input_ = input[1];
  bool held = false;
  if (pid_ > 0) {
    pollfd answer = {ready[0], POLLIN, 0};
    char byte = 0;
    // Allows the holder's own wait plus the hang guard. If the holder exits first, poll reports
    // the hang-up, read gets end of file, and held stays false.
    held = poll(&answer, 1, waitMilliseconds + orvixtest::kHangGuardMs) == 1 &&
           read(ready[0], &byte, 1) == 1;
  }
  close(ready[0]);
  if (!held) {
    if (pid_ > 0) kill(pid_, SIGKILL);
    End(true);
  }
  return held;
}

bool SqliteHolderProcess::End(bool release) {
  if (release && input_ >= 0) {
    close(input_);
    input_ = -1;
  }
  if (pid_ <= 0) return false;
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &status, 0);
  } while (r < 0 && errno == EINTR);
  pid_ = -1;
  return r > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool SqliteFileLocker::Lock(const std::string &path, int holdMilliseconds) {
  return Start("exclusive", path, orvixtest::kHangGuardMs, holdMilliseconds);
}

bool SqliteFileLocker::Wait() { return End(false); }

bool SqliteFileReader::Hold(const std::string &path, int waitMilliseconds) {
  return Start("read", path, waitMilliseconds, orvixtest::kHangGuardMs);
}

bool SqliteFileReader::Release() { return End(true); }
