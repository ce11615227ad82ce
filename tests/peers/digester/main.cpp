// digester-standin: takes the audit digester's place in tests. It records
// that it was started and with what, stays up a while as the real digester
// would, and then ends by itself:
//   DIGESTER_STANDIN_RECORD  file each run is appended to (unset: nothing)
//   DIGESTER_STANDIN_LINGER  seconds to stay up (default 5, at most 60)
// A run is one block of lines, written at once:
//   start
//   pid=<pid>  ppid=<parent>  sid=<session>   (one line each)
//   arg=<text>                                 (per argument, argv[0] first)
//   fd=<n>                                     (per open descriptor)
//   stdin=<what descriptor 0 is>  stdout=...  stderr=...
//   end
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::string Target(int fd) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  ssize_t n = readlink(link, target, sizeof target - 1);
  if (n < 0) return "(closed)";
  return std::string(target, static_cast<size_t>(n));
}

std::vector<int> OpenDescriptors() {
  std::vector<int> fds;
  DIR *dir = opendir("/proc/self/fd");
  if (dir == nullptr) return fds;
  int own = dirfd(dir);
  while (dirent *entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    int fd = atoi(entry->d_name);
    if (fd != own) fds.push_back(fd);
  }
  closedir(dir);
  return fds;
}

}  // namespace

int main(int argc, char **argv) {
  // Looked at before anything of ours is opened.
  std::vector<int> fds = OpenDescriptors();
  std::string block = "start\n";
  block += "pid=" + std::to_string(getpid()) + "\n";
  block += "ppid=" + std::to_string(getppid()) + "\n";
  block += "sid=" + std::to_string(getsid(0)) + "\n";
  for (int i = 0; i < argc; ++i) block += std::string("arg=") + argv[i] + "\n";
  for (int fd : fds) block += "fd=" + std::to_string(fd) + "\n";
  block += "stdin=" + Target(0) + "\n";
  block += "stdout=" + Target(1) + "\n";
  block += "stderr=" + Target(2) + "\n";
  block += "end\n";

  const char *record = getenv("DIGESTER_STANDIN_RECORD");
  if (record != nullptr && record[0] != '\0') {
    int out = open(record, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (out >= 0) {
      ssize_t n = write(out, block.data(), block.size());
      (void)n;
      close(out);
    }
  }
  const char *lingerText = getenv("DIGESTER_STANDIN_LINGER");
  int linger = lingerText != nullptr ? atoi(lingerText) : 5;
  if (linger < 0) linger = 0;
  if (linger > 60) linger = 60;
  sleep(static_cast<unsigned>(linger));
  return 0;
}
