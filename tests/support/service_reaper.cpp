#include "tests/support/service_reaper.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace orvixtest {

bool BecomeSubreaper() { return prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0; }

namespace {

// The parent's pid of a live process, 0 when there is none.
int ParentOf(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(in, text);
  size_t close = text.rfind(')');
  if (close == std::string::npos || close + 4 >= text.size()) return 0;
  // ") S ppid ..."
  return atoi(text.c_str() + close + 4);
}

}  // namespace

int StatusFilePid(const std::string &path) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("pid=", 0) == 0) return atoi(line.c_str() + 4);
  return 0;
}

void EndServicesUnder(const std::string &registryRoot) {
  std::string folder = registryRoot + "/ServiceStatus";
  if (DIR *dir = opendir(folder.c_str())) {
    while (dirent *entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name.size() < 7 || name.compare(name.size() - 7, 7, ".status") != 0) continue;
      int pid = StatusFilePid(folder + "/" + name);
      // Only a process the test has adopted or started: never another one.
      if (pid > 0 && ParentOf(pid) == getpid()) kill(pid, SIGKILL);
    }
    closedir(dir);
  }
  // Reap what has ended; a killed process may take a moment.
  for (int round = 0; round < 200; round++) {
    pid_t r = waitpid(-1, nullptr, WNOHANG);
    if (r > 0) continue;
    if (r < 0 && errno == ECHILD) return;
    timespec ts = {0, 10 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
}

}  // namespace orvixtest
