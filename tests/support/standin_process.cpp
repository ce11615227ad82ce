#include "tests/support/standin_process.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "tests/support/hang_guard.h"
#include "tests/support/temp_dir.h"

extern char **environ;

namespace {

// Set before the alarm is armed; read only by the handler.
volatile sig_atomic_t g_watchedPid = -1;
// Formatted ahead of time by ArmWatchdog, because the handler itself uses only kill, write and
// _exit, which are async-signal-safe.
char g_watchMessage[256];

void OnWatchdog(int) {
  if (g_watchedPid > 0) kill(pid_t(g_watchedPid), SIGKILL);
  ssize_t ignored = write(2, g_watchMessage, strlen(g_watchMessage));
  (void)ignored;
  _exit(1);
}

// Reads "port N" from the pipe within the time limit.
bool ReadPort(int fd, int *port) {
  std::string text;
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    size_t end = text.find('\n');
    // Only the first line counts: "port 8080\n" gives 8080, and any other first line fails.
    if (end != std::string::npos) return sscanf(text.c_str(), "port %d", port) == 1;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long waited = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (waited >= orvixtest::kHangGuardMs) return false;
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, int(orvixtest::kHangGuardMs - waited));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char chunk[64];
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.append(chunk, size_t(n));
  }
}

}  // namespace

std::string StartHttpStandin(const std::string &script, StandinProcess *standin) {
  standin->dir = orvixtest::MakeTempDir("zentrel-test-");
  if (standin->dir.empty()) return std::string("mkdtemp: ") + strerror(errno);
  std::string scriptPath = standin->dir + "/script.txt";
  std::ofstream(scriptPath) << script;

  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return std::string("pipe: ") + strerror(errno);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  const char *argv[] = {ORVIX_HTTP_STANDIN_BIN, "--script", scriptPath.c_str(), "--record",
                        standin->dir.c_str(),   nullptr};
  int spawned =
      posix_spawn(&standin->pid, argv[0], &actions, nullptr, const_cast<char **>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    standin->pid = -1;
    return std::string("cannot start ") + argv[0] + ": " + strerror(spawned);
  }
  bool listening = ReadPort(out[0], &standin->port);
  close(out[0]);
  if (!listening) {
    StopHttpStandin(standin);
    return "the HTTP stand-in did not report its port within 10 s";
  }
  return "";
}

void StopHttpStandin(StandinProcess *standin) {
  if (standin->pid > 0) {
    kill(standin->pid, SIGTERM);
    waitpid(standin->pid, nullptr, 0);
    standin->pid = -1;
  }
  orvixtest::RemoveTree(standin->dir);
  standin->dir.clear();
}

void ArmWatchdog(unsigned seconds, const char *what, pid_t standin) {
  alarm(0);
  if (seconds == 0) return;
  snprintf(g_watchMessage, sizeof g_watchMessage,
           "%s: no result after %u s; the peer or the library hangs\n", what, seconds);
  g_watchedPid = standin;
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = OnWatchdog;
  sigaction(SIGALRM, &action, nullptr);
  alarm(seconds);
}
