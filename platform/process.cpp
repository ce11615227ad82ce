/*
 * Runs programs as children and waits for them, or starts them detached. RunProcess hands the call
 * to a test runner when one is set; otherwise it spawns the child and waits in WaitForChild, which
 * polls a pidfd and a self-pipe, so that an exit, the deadline or StopProcessWaits ends the wait.
 * EndChild then ends a child that was given up on. StartDetachedProcess forks twice and learns of
 * a failed exec through a close-on-exec pipe. The stop flag and the pipe are process-wide, so one
 * stop reaches the waits of every thread.
 */
#include "platform/process.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <features.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <syscall.h>
#include <unistd.h>

#include "platform/errortext.h"

extern char **environ;

namespace {

std::atomic<bool> g_stopped{false};
std::atomic<ProcessRunner> g_runner{nullptr};
int g_stopPipe[2] = {-1, -1};
std::once_flag g_stopPipeOnce;

// The read end becomes readable once a stop has been asked for, so a wait
// in poll ends at once.
void MakeStopPipe() {
  // Made once however many threads ask; both ends are non-blocking, so the stop write never blocks
  // and the drain in ResumeProcessWaits ends once the pipe is empty.
  std::call_once(g_stopPipeOnce, [] {
    if (pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) g_stopPipe[0] = g_stopPipe[1] = -1;
  });
}

using Clock = std::chrono::steady_clock;

int MillisecondsUntil(Clock::time_point deadline) {
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  // Capped at 60000 so that the poll timeout fits an int; the loop then looks again: a deadline 90
  // s away waits 60000 ms, then 30000.
  return left > 60000 ? 60000 : static_cast<int>(left);
}

int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  // The descriptor becomes readable when the child exits; when it is missing, WaitForChild looks
  // at the child every 20 ms instead.
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

// Reaps the child when it has ended: true with *status filled.
bool Reaped(pid_t pid, int *status) {
  for (;;) {
    pid_t r = waitpid(pid, status, WNOHANG);
    // 0 from waitpid means the child is still running; an error other than EINTR counts as ended
    // with status 0, so the wait loop never spins on it.
    if (r == pid) return true;
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {  // not ours to wait for any more (should not happen)
      *status = 0;
      return true;
    }
    return false;
  }
}

// Asks the child's process group to end, then makes it.
void EndChild(pid_t pid, int *status) {
  // SIGTERM goes to the group, which the child leads because it was spawned with pgroup 0, and to
  // the child itself; up to 1 s is then given in 10 ms steps before SIGKILL and a blocking
  // waitpid.
  kill(-pid, SIGTERM);
  kill(pid, SIGTERM);
  Clock::time_point grace = Clock::now() + std::chrono::seconds(1);
  while (Clock::now() < grace) {
    if (Reaped(pid, status)) {
      kill(-pid, SIGKILL);  // whatever it started goes with it
      return;
    }
    poll(nullptr, 0, 10);
  }
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  while (waitpid(pid, status, 0) < 0 && errno == EINTR) {}
}

// Waits for the child: its wait status, or the way the wait ended.
ProcessEnd WaitForChild(pid_t pid, int timeoutSeconds, int *status) {
  MakeStopPipe();
  Clock::time_point deadline = timeoutSeconds > 0
                                   ? Clock::now() + std::chrono::seconds(timeoutSeconds)
                                   : Clock::time_point::max();
  int pidfd = OpenPidFd(pid);
  ProcessEnd end = ProcessExited;
  for (;;) {
    // Reaped is asked first, so a child that has already ended is reported as exited even when a
    // stop or the deadline has also come.
    if (Reaped(pid, status)) break;
    if (g_stopped.load()) {
      end = ProcessStopped;
      break;
    }
    if (timeoutSeconds > 0 && Clock::now() >= deadline) {
      end = ProcessTimedOut;
      break;
    }
    pollfd fds[2];
    nfds_t count = 0;
    if (g_stopPipe[0] >= 0) fds[count++] = {g_stopPipe[0], POLLIN, 0};
    if (pidfd >= 0) fds[count++] = {pidfd, POLLIN, 0};
    // Without a process descriptor the child is looked at every 20 ms.
    int wait = timeoutSeconds > 0 ? MillisecondsUntil(deadline) : 60000;
    if (pidfd < 0 && wait > 20) wait = 20;
    poll(fds, count, wait);
  }
  if (pidfd >= 0) close(pidfd);
  // Only a child that was given up on is ended; one that exited has already been reaped.
  if (end != ProcessExited) EndChild(pid, status);
  return end;
}

int RealRunProcess(const std::vector<std::string> &argv, int timeoutSeconds,
                   ProcessOutcome *outcome) {
  ProcessOutcome result;
  // An empty argv or an empty program path reports ENOENT as ProcessNotStarted without spawning
  // anything.
  if (argv.empty() || argv[0].empty()) {
    result.error = errno = ENOENT;
    if (outcome != nullptr) *outcome = result;
    return -1;
  }
  std::vector<char *> args;
  args.reserve(argv.size() + 1);
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // Whatever a library opened without close-on-exec stays with the server.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
#endif
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigset_t empty;
  sigemptyset(&empty);
  sigemptyset(&defaults);
  // Ignored signal actions and the signal mask survive exec, so these six signals are reset to
  // their defaults in the child and its mask is emptied.
  for (int s : {SIGINT, SIGTERM, SIGQUIT, SIGPIPE, SIGHUP, SIGCHLD}) sigaddset(&defaults, s);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &empty);
  // Group 0 makes the child lead a new group whose id is its own pid, which is the group that
  // kill(-pid) in EndChild reaches.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

  pid_t pid = -1;
  // posix_spawn, not posix_spawnp: args[0] is used as a path and PATH is not searched; a failure
  // comes back as the result, not in errno.
  int rc = posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    result.error = rc;
    if (outcome != nullptr) *outcome = result;
    errno = rc;
    return -1;
  }

  int status = 0;
  result.end = WaitForChild(pid, timeoutSeconds, &status);
  int code = -1;
  // Only an exit by itself yields a code, 0 to 255 from WEXITSTATUS; a death by signal becomes
  // ProcessSignalled, and children that timed out or were stopped keep code -1.
  if (result.end == ProcessExited) {
    if (WIFEXITED(status)) {
      result.exitStatus = code = WEXITSTATUS(status);
    } else {
      result.end = ProcessSignalled;
      result.signalNumber = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
  }
  if (outcome != nullptr) *outcome = result;
  return code;
}

// In a child between fork and exec only async-signal-safe calls are made.
// Every descriptor from 3 up is closed at the exec (the one that reports a
// failed exec is close-on-exec already).
void CloseOnExecFromThree(int fdLimit) {
#ifdef SYS_close_range
  // CLOSE_RANGE_CLOEXEC marks descriptors instead of closing them, so the report pipe stays usable
  // until execve; the loop below runs when the call fails.
  if (syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */) == 0) return;
#endif
  for (int fd = 3; fd < fdLimit; ++fd) {
    int flags = fcntl(fd, F_GETFD);
    if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

[[noreturn]] void ExecDetached(char *const *args, int reportFd, int fdLimit) {
  // /dev/null goes onto 0, 1 and 2; when open itself returns one of these, that descriptor is
  // kept, since it is now a standard stream.
  int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    if (null > STDERR_FILENO) close(null);
  }
  CloseOnExecFromThree(fdLimit);
  struct sigaction defaults;
  memset(&defaults, 0, sizeof defaults);
  defaults.sa_handler = SIG_DFL;
  for (int s : {SIGINT, SIGTERM, SIGQUIT, SIGPIPE, SIGHUP, SIGCHLD})
    sigaction(s, &defaults, nullptr);
  sigset_t empty;
  sigemptyset(&empty);
  sigprocmask(SIG_SETMASK, &empty, nullptr);
  // Only a failed execve gets here: its errno goes through the report pipe, and 127 becomes the
  // exit status.
  execve(args[0], args, environ);
  int err = errno;
  ssize_t n = write(reportFd, &err, sizeof err);
  (void)n;
  _exit(127);
}

}  // namespace

int RunProcess(const std::vector<std::string> &argv, int timeoutSeconds, ProcessOutcome *outcome) {
  ProcessRunner runner = g_runner.load();
  if (runner != nullptr) return runner(argv, timeoutSeconds, outcome);
  return RealRunProcess(argv, timeoutSeconds, outcome);
}

int StartDetachedProcess(const std::vector<std::string> &argv) {
  if (argv.empty() || argv[0].empty()) {
    errno = ENOENT;
    return -1;
  }
  // Everything the children need is made before the fork.
  std::vector<char *> args;
  args.reserve(argv.size() + 1);
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  long openMax = sysconf(_SC_OPEN_MAX);
  // sysconf is read before the fork, and the limit is capped: 1048576, or an unknown -1, both
  // become 65536.
  int fdLimit = openMax > 0 && openMax < 65536 ? static_cast<int>(openMax) : 65536;
  // The program's exec closes the write end; a failed exec writes its errno.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return -1;

  pid_t middle = fork();
  if (middle < 0) {
    int err = errno;
    close(report[0]);
    close(report[1]);
    errno = err;
    return -1;
  }
  if (middle == 0) {
    close(report[0]);
    // The middle child starts a session and exits right after its fork, so the program is orphaned
    // and is never the caller's child.
    setsid();
    pid_t program = fork();
    if (program == 0) ExecDetached(args.data(), report[1], fdLimit);
    if (program < 0) {
      int err = errno;
      ssize_t n = write(report[1], &err, sizeof err);
      (void)n;
    }
    _exit(0);
  }
  close(report[1]);
  int status = 0;
  // Reaping the middle child leaves no zombie; once it has exited and the program has exec'd or
  // failed, every write end is closed, so the read below cannot block forever.
  while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {}
  int err = 0;
  ssize_t got;
  do {
    got = read(report[0], &err, sizeof err);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  // A full errno value means the exec or the second fork failed; zero bytes, the end of file,
  // means execve succeeded and closed its end.
  if (got == static_cast<ssize_t>(sizeof err)) {
    errno = err;
    return -1;
  }
  return 0;
}

int RunShellCommand(const std::string &command, int timeoutSeconds, ProcessOutcome *outcome) {
  return RunProcess({"/bin/sh", "-c", command}, timeoutSeconds, outcome);
}

std::string ShellQuote(const std::string &text) {
  // Example: it's becomes 'it'\''s'.
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  quoted += "'";
  return quoted;
}

void StopProcessWaits(void) {
  MakeStopPipe();
  // The flag is set before the byte is written, so a wait that the byte wakes already sees it.
  g_stopped.store(true);
  if (g_stopPipe[1] >= 0) {
    char byte = 1;
    ssize_t n = write(g_stopPipe[1], &byte, 1);
    (void)n;  // a full pipe is already readable
  }
}

void ResumeProcessWaits(void) {
  MakeStopPipe();
  g_stopped.store(false);
  char buffer[64];
  // Reads until the non-blocking pipe is empty, so that old bytes do not wake a later poll.
  while (g_stopPipe[0] >= 0 && read(g_stopPipe[0], buffer, sizeof buffer) > 0) {}
}

void SetProcessRunner(ProcessRunner runner) { g_runner.store(runner); }

std::string DescribeProcessOutcome(const ProcessOutcome &outcome) {
  switch (outcome.end) {
    case ProcessNotStarted: return "not started: " + ErrnoText(outcome.error);
    case ProcessExited: return "exit status " + std::to_string(outcome.exitStatus);
    case ProcessSignalled: return "ended by signal " + std::to_string(outcome.signalNumber);
    case ProcessTimedOut: return "timed out";
    case ProcessStopped: return "stopped";
  }
  return "unknown";
}
