/*
 * Keeps each service's status as a small "key=value" text file. FormatServiceStatus and
 * ParseServiceStatus turn a ServiceStatus into that text and back, and ServiceStatusPath picks the
 * file for a service under the registry root. The Read and Write functions move the whole file
 * through an open descriptor under flock: shared for readers, exclusive for writers. The Locked
 * forms expect the caller to hold the lock already, so one exclusive lock can cover a read, a
 * change and a write. ProcessStartTime and ProcessRunsProgram read /proc to tell whether the pid
 * in a report still belongs to the process that wrote it, and what that process runs.
 */
#include "platform/servicestatus.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/registry.h"

namespace {

// Accepts 1 to 256 characters with no slash or backslash, and neither "." nor "..", so the name
// can only become one file name inside the status folder.
bool IsServiceName(const char *name) {
  if (name == nullptr || name[0] == '\0' || strlen(name) > 256) return false;
  if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return false;
  return strpbrk(name, "/\\") == nullptr;
}

// Accepts only plain decimal digits, at most 20 of them: no sign, no spaces, no empty text.
bool ParseUnsigned(const std::string &text, uint64_t *value) {
  if (text.empty() || text.size() > 20) return false;
  uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  *value = n;
  return true;
}

// An optional leading '-' is allowed, and a magnitude of 2^31 only when negative, so "-2147483648"
// gives INT_MIN while "2147483648" fails. The value is negated as int64_t so that 0x80000000 does
// not overflow. A lone "-" fails because the empty rest fails ParseUnsigned.
bool ParseSigned(const std::string &text, int *value) {
  bool negative = !text.empty() && text[0] == '-';
  uint64_t n = 0;
  if (!ParseUnsigned(negative ? text.substr(1) : text, &n) || n > 0x80000000ull) return false;
  if (!negative && n > 0x7fffffffull) return false;
  *value = negative ? static_cast<int>(-static_cast<int64_t>(n)) : static_cast<int>(n);
  return true;
}

// Rejects values above 4294967295 rather than truncating them.
bool ParseU32(const std::string &text, uint32_t *value) {
  uint64_t n = 0;
  if (!ParseUnsigned(text, &n) || n > 0xffffffffull) return false;
  *value = static_cast<uint32_t>(n);
  return true;
}

// Retries flock when a signal interrupts it; gives 0, or the errno of the failure.
int LockFile(int fd, int operation) {
  while (flock(fd, operation) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace

// Writes the fields in the file's fixed order, one line each. The eight numbers (at most 20
// digits) and their keys stay well under 200 bytes, so the 512-byte buffer holds them.
std::string FormatServiceStatus(const ServiceStatus &status) {
  char text[512];
  snprintf(text, sizeof text,
           "state=%d\ncontrols=%u\nexitcode=%d\nserviceexitcode=%d\ncheckpoint=%u\nwaithint=%u\n"
           "pid=%d\nstarttime=%llu\n",
           status.state, status.controlsAccepted, status.exitCode, status.serviceExitCode,
           status.checkPoint, status.waitHintMillis, status.pid,
           static_cast<unsigned long long>(status.startTime));
  return text;
}

// Fills a default ServiceStatus and copies it out only on success, so a failed parse leaves
// *status unchanged. A key given twice keeps its last value. An empty value for a known key fails,
// e.g. "pid=".
bool ParseServiceStatus(const std::string &text, ServiceStatus *status) {
  ServiceStatus parsed;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    // Steps past the newline. For a last line without one, at becomes size()+1, which also ends
    // the loop.
    at = end + 1;
    size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string key = line.substr(0, equals);
    std::string value = line.substr(equals + 1);
    bool ok = true;
    if (key == "state") ok = ParseSigned(value, &parsed.state);
    if (key == "controls") ok = ParseU32(value, &parsed.controlsAccepted);
    if (key == "exitcode") ok = ParseSigned(value, &parsed.exitCode);
    if (key == "serviceexitcode") ok = ParseSigned(value, &parsed.serviceExitCode);
    if (key == "checkpoint") ok = ParseU32(value, &parsed.checkPoint);
    if (key == "waithint") ok = ParseU32(value, &parsed.waitHintMillis);
    if (key == "pid") ok = ParseSigned(value, &parsed.pid);
    if (key == "starttime") ok = ParseUnsigned(value, &parsed.startTime);
    if (!ok) return false;
  }
  *status = parsed;
  return true;
}

std::string ServiceStatusFolder(void) { return GetRegistryRoot() + "/ServiceStatus"; }

// Gives "" for a name that IsServiceName rejects; otherwise "MySvc" becomes <folder>/mysvc.status.
std::string ServiceStatusPath(const char *serviceName) {
  if (!IsServiceName(serviceName)) return std::string();
  std::string name = serviceName;
  // Service names are found without regard to case: one file per service.
  for (char &c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return ServiceStatusFolder() + "/" + name + ".status";
}

// Reads from offset 0 with pread until end of file, so the descriptor's file position is neither
// used nor moved. More than 4096 bytes gives EINVAL, far above the length of any formatted status.
int ReadServiceStatusLocked(int fd, ServiceStatus *status) {
  std::string text;
  char chunk[512];
  for (off_t offset = 0;;) {
    ssize_t n = pread(fd, chunk, sizeof chunk, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;
    text.append(chunk, static_cast<size_t>(n));
    offset += n;
    if (text.size() > 4096) return EINVAL;
  }
  // An empty or damaged file tells of no process: the service is stopped.
  if (!ParseServiceStatus(text, status)) *status = ServiceStatus();
  return 0;
}

// Overwrites from offset 0, then truncates to the new length so that a longer earlier text leaves
// no tail. A pwrite that writes nothing gives EIO instead of looping forever.
int WriteServiceStatusLocked(int fd, const ServiceStatus &status) {
  std::string text = FormatServiceStatus(status);
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    done += static_cast<size_t>(n);
  }
  if (ftruncate(fd, static_cast<off_t>(text.size())) != 0) return errno;
  return 0;
}

// The shared lock is released whether or not the read succeeded.
int ReadServiceStatusFile(int fd, ServiceStatus *status) {
  int r = LockFile(fd, LOCK_SH);
  if (r != 0) return r;
  r = ReadServiceStatusLocked(fd, status);
  flock(fd, LOCK_UN);
  return r;
}

// The exclusive lock keeps readers from seeing the file between the write and the truncation.
int WriteServiceStatusFile(int fd, const ServiceStatus &status) {
  int r = LockFile(fd, LOCK_EX);
  if (r != 0) return r;
  r = WriteServiceStatusLocked(fd, status);
  flock(fd, LOCK_UN);
  return r;
}

// Gives field 22 of /proc/<pid>/stat, the start time in clock ticks after boot. It gives 0 for a
// pid that is not positive, for an unreadable or unparsable file, and for a zombie ('Z') or dead
// ('X') process.
uint64_t ProcessStartTime(int pid) {
  if (pid <= 0) return 0;
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/stat", pid);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[1024];
  ssize_t n;
  do {
    n = read(fd, text, sizeof text - 1);
  } while (n < 0 && errno == EINTR);
  close(fd);
  if (n <= 0) return 0;
  text[n] = '\0';
  // "pid (name) state ppid ...": the name may hold anything, so the fields
  // are counted from the last ")".
  const char *p = strrchr(text, ')');
  if (p == nullptr) return 0;
  p++;
  char state = 0;
  uint64_t startTime = 0;
  // Counting starts at 3, the state just after ")". Each pass skips the spaces, looks at the
  // field, then moves to the next space.
  for (int field = 3; *p != '\0'; field++) {
    while (*p == ' ') p++;
    if (field == 3) state = *p;
    if (field == 22) {
      startTime = strtoull(p, nullptr, 10);
      break;
    }
    while (*p != ' ' && *p != '\0') p++;
  }
  if (state == 'Z' || state == 'X') return 0;
  return startTime;
}

// Only a live pid whose start time equals the recorded one matches. A pid reused by a new process
// has another start time, and 0 never matches.
bool ServiceProcessAlive(const ServiceStatus &status) {
  if (status.pid <= 0) return false;
  uint64_t startTime = ProcessStartTime(status.pid);
  return startTime != 0 && startTime == status.startTime;
}

// Compares the /proc/<pid>/exe link with programPath, resolved by realpath or kept as given when
// realpath fails. Only EACCES or EPERM from readlink give kProcessProgramUnknown; any other
// failure gives kProcessRunsOther.
ProcessProgram ProcessRunsProgram(int pid, const char *programPath) {
  if (pid <= 0 || programPath == nullptr || programPath[0] == '\0') return kProcessRunsOther;
  char link[64];
  snprintf(link, sizeof link, "/proc/%d/exe", pid);
  char exe[PATH_MAX + 16];
  ssize_t n = readlink(link, exe, sizeof exe - 1);
  if (n < 0) return errno == EACCES || errno == EPERM ? kProcessProgramUnknown : kProcessRunsOther;
  exe[n] = '\0';
  // A relative path gets a leading "/", e.g. "bin/svc" becomes "/bin/svc".
  std::string path = programPath[0] == '/' ? programPath : std::string("/") + programPath;
  // The kernel names the executable by its resolved path; a program file
  // removed or replaced since the start keeps that name, marked " (deleted)".
  char resolved[PATH_MAX];
  std::string program = realpath(path.c_str(), resolved) != nullptr ? resolved : path;
  std::string running = exe;
  const std::string removed = " (deleted)";
  // e.g. exe "/opt/svc (deleted)" with program "/opt/svc" still counts as that program.
  if (running.size() > removed.size() &&
      running.compare(running.size() - removed.size(), removed.size(), removed) == 0 &&
      running.substr(0, running.size() - removed.size()) == program)
    return kProcessRunsProgram;
  return running == program ? kProcessRunsProgram : kProcessRunsOther;
}
