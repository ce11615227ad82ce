/*
 * Keeps the service table as registry keys and each service's state in a status file, and starts,
 * stops and queries the services' programs. ServiceStart reads the configuration and resolves the
 * account. Then, under an exclusive flock on the status file, it forks the program with its own
 * descriptor of that file and a close-on-exec error pipe; the child either execs or writes its
 * errno. ServiceQueryStatus and ServiceControl read that file and treat a status whose process no
 * longer runs the image as stopped, so a stale pid is never signalled.
 */
#include "platform/servicemanager.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/safefile.h"
#include "platform/directory.h"
#include "platform/errortext.h"
#include "platform/registry.h"
#include "platform/security.h"

extern char **environ;

namespace {

// Written into each new key's Type, Start and ErrorControl values; nothing in this file reads them
// back.
constexpr uint32_t kServiceTypeOwnProcess = 16;
constexpr uint32_t kServiceAutoStart = 2;
constexpr uint32_t kServiceErrorNormal = 1;
// How long the manager gives a started program to reach the dispatcher.
constexpr uint32_t kDispatcherWaitHintMillis = 30000;

// A name is valid exactly when it yields a status file path, so the status path rules also decide
// which service names are accepted.
bool IsServiceName(const char *name) { return !ServiceStatusPath(name).empty(); }

// The user a service runs as; uid -1 keeps the starter's own.
struct RunAs {
  // A uid of -1 makes ExecService change no identity; gid and groups are applied only together
  // with uid.
  uid_t uid = static_cast<uid_t>(-1);
  gid_t gid = static_cast<gid_t>(-1);
  std::vector<gid_t> groups;
};

int ResolveAccount(const std::string &account, RunAs *runAs) {
  // An empty account or LocalSystem, in any case, keeps the starter's own identity.
  if (account.empty() || strcasecmp(account.c_str(), kLocalSystemAccount) == 0) return 0;
  std::string name = SecurityLocalAccountName(account.c_str());
  passwd entry;
  passwd *found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr)
    return kErrorServiceLogonFailed;
  // Becoming oneself needs no change; becoming anyone else needs effective uid 0, otherwise the
  // start fails as a logon failure.
  if (found->pw_uid == geteuid()) return 0;
  if (geteuid() != 0) return kErrorServiceLogonFailed;
  runAs->uid = found->pw_uid;
  runAs->gid = found->pw_gid;
  // When 64 slots are too few, getgrouplist returns the needed count in count, so one retry at
  // that size is made; a second failure leaves no supplementary groups.
  int count = 64;
  runAs->groups.resize(static_cast<size_t>(count));
  if (getgrouplist(name.c_str(), found->pw_gid, runAs->groups.data(), &count) < 0) {
    runAs->groups.resize(static_cast<size_t>(count));
    if (getgrouplist(name.c_str(), found->pw_gid, runAs->groups.data(), &count) < 0) count = 0;
  }
  runAs->groups.resize(static_cast<size_t>(count));
  return 0;
}

// The environment of the started program: the starter's own without any
// hand-over variables it may itself have had, then this start's.
std::vector<std::string> ServiceEnvironment(const char *name, int statusFd,
                                            const std::vector<std::string> &args) {
  std::vector<std::string> env;
  // Variables with the hand-over prefix are dropped, so a service started from inside another
  // service does not pass on its own hand-over.
  size_t prefixLength = strlen("ORVIX_SERVICE_");
  for (char **e = environ; *e != nullptr; e++)
    if (strncmp(*e, "ORVIX_SERVICE_", prefixLength) != 0) env.push_back(*e);
  env.push_back(std::string(kServiceStatusFdVariable) + "=" + std::to_string(statusFd));
  env.push_back(std::string(kServiceNameVariable) + "=" + name);
  env.push_back(std::string(kServiceArgCountVariable) + "=" + std::to_string(args.size()));
  // Arguments are numbered from 1, as the dispatcher reads them back, from 1 up to the count.
  for (size_t i = 0; i < args.size(); i++)
    env.push_back(kServiceArgVariablePrefix + std::to_string(i + 1) + "=" + args[i]);
  return env;
}

void CloseAllBut(int keepA, int keepB) {
  int low = keepA < keepB ? keepA : keepB;
  int high = keepA < keepB ? keepB : keepA;
  // Keeping 5 and 9 closes 3 to 4, then 6 to 8, then 10 upward; adjacent keeps such as 5 and 6
  // skip the middle range. Both kept descriptors must be 3 or more.
  if (low > 3) close_range(3, static_cast<unsigned>(low - 1), 0);
  if (high > low + 1)
    close_range(static_cast<unsigned>(low + 1), static_cast<unsigned>(high - 1), 0);
  close_range(static_cast<unsigned>(high + 1), ~0u, 0);
}

// In the child after fork: only async-signal-safe calls. Reports a failure
// as its errno on the pipe, then ends.
[[noreturn]] void ExecService(const char *image, char *const *argv, char *const *envp, int statusFd,
                              int errorPipe, const RunAs &runAs) {
  int err = 0;
  // A new session plus a cleared signal mask and default dispositions keep the starter's terminal
  // and blocked signals from carrying over into the service.
  setsid();
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int s : {SIGINT, SIGTERM, SIGQUIT, SIGPIPE, SIGHUP, SIGCHLD}) signal(s, SIG_DFL);
  int null = open("/dev/null", O_RDWR);
  // Failures are collected in err rather than returned, so whichever step failed reports its errno
  // to the parent through the pipe.
  if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0) err = errno;
  if (null > 2) close(null);
  if (err == 0 && chdir("/") != 0) err = errno;
  // Groups, then gid, then uid: once setuid has dropped root, the groups and gid can no longer be
  // changed.
  if (err == 0 && runAs.uid != static_cast<uid_t>(-1)) {
    if (setgroups(runAs.groups.size(), runAs.groups.data()) != 0 || setgid(runAs.gid) != 0 ||
        setuid(runAs.uid) != 0)
      err = errno;
  }
  if (err == 0) {
    CloseAllBut(statusFd, errorPipe);
    // Clearing close-on-exec ensures the status descriptor survives execve. The error pipe keeps
    // its close-on-exec flag, so a successful exec closes it and the parent reads end of file.
    fcntl(statusFd, F_SETFD, 0);  // the one descriptor the service keeps
    execve(image, argv, envp);
    err = errno;
  }
  ssize_t ignored = write(errorPipe, &err, sizeof err);
  (void)ignored;
  // _exit skips the atexit handlers and stdio buffers copied from the parent.
  _exit(127);
}

// The descriptor moved above the standard streams, which the child
// replaces; -1 (errno set) when that fails.
int AboveStandardStreams(int fd) {
  // Only 0 to 2 are moved, because the child dup2s /dev/null over them. For example, fd 1 becomes
  // the lowest free descriptor from 3, with close-on-exec set.
  if (fd < 0 || fd > 2) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  int err = errno;
  close(fd);
  errno = err;
  return moved;
}

// Opened like every file named here: a regular file only, never through a
// link, and without blocking (a FIFO in its place would hold the caller).
int OpenStatusFile(const char *name, int flags) {
  std::string path = ServiceStatusPath(name);
  if (path.empty()) {
    errno = EINVAL;
    return -1;
  }
  if ((flags & O_CREAT) != 0)
    return OpenOrCreateRegularFile(path.c_str(), flags | O_NOFOLLOW, 0644);
  return OpenRegularFile(path.c_str(), flags | O_NOFOLLOW);
}

// The process a status names is still the service's: the one that made the
// report, running the service's program. A status that names some other
// process (a pid taken again, or a file written by hand) must never get it
// signalled. A process whose program cannot be seen is another user's, which
// a signal from us cannot reach anyway.
bool ServiceProcessRuns(const ServiceStatus &status, const std::string &imagePath) {
  // Only kProcessRunsOther rules the process out; any other result counts as still running.
  return ServiceProcessAlive(status) &&
         ProcessRunsProgram(status.pid, imagePath.c_str()) != kProcessRunsOther;
}

// Starts the program while the caller holds the status file's lock.
int StartLocked(const char *name, const ServiceConfig &config, const RunAs &runAs,
                const std::vector<std::string> &args, int statusFd) {
  ServiceStatus current;
  // Because the caller holds the lock, a concurrent starter sees this start's pending status, not
  // the old one.
  int r = ReadServiceStatusLocked(statusFd, &current);
  if (r != 0) return r;
  // A non-stopped status whose process has gone is simply overwritten by this start.
  if (current.state != kServiceStopped && ServiceProcessRuns(current, config.imagePath))
    return kErrorServiceAlreadyRunning;

  // The child's own descriptor of the file: its lock is not ours.
  int childFd = AboveStandardStreams(OpenStatusFile(name, O_RDWR));
  if (childFd < 0) return errno;
  int errorPipe[2];
  if (pipe2(errorPipe, O_CLOEXEC) != 0) {
    int err = errno;
    close(childFd);
    return err;
  }
  // The write end must survive the child's dup2 onto 0 to 2; the read end is only used by the
  // parent.
  errorPipe[1] = AboveStandardStreams(errorPipe[1]);
  if (errorPipe[1] < 0) {
    int err = errno;
    close(errorPipe[0]);
    close(childFd);
    return err;
  }
  std::string image = config.imagePath;
  std::vector<std::string> argvText = {image};
  // The child keeps childFd under the same number, because CloseAllBut spares it, so the number
  // placed in the environment stays correct.
  std::vector<std::string> envText = ServiceEnvironment(name, childFd, args);
  // argv and envp are built before fork, so the child, limited to async-signal-safe calls,
  // allocates nothing.
  std::vector<char *> argv;
  for (std::string &a : argvText) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  std::vector<char *> envp;
  for (std::string &e : envText) envp.push_back(&e[0]);
  envp.push_back(nullptr);

  // ExecService never returns, ending in execve or _exit, so only the parent continues below.
  pid_t pid = fork();
  if (pid == 0) ExecService(image.c_str(), argv.data(), envp.data(), childFd, errorPipe[1], runAs);
  // errno is saved before the closes below can change it; it matters only when fork failed.
  int forkError = errno;
  close(errorPipe[1]);
  close(childFd);
  if (pid < 0) {
    close(errorPipe[0]);
    return forkError;
  }
  int childError = 0;
  ssize_t n;
  // A full int means the child failed before or at execve; zero bytes means execve succeeded and
  // the pipe closed.
  do {
    n = read(errorPipe[0], &childError, sizeof childError);
  } while (n < 0 && errno == EINTR);
  close(errorPipe[0]);
  if (n == static_cast<ssize_t>(sizeof childError)) {
    // The failed child is reaped so it leaves no zombie, and a reported 0 is still returned as a
    // failure (EIO).
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
    return childError != 0 ? childError : EIO;
  }
  // Recording the new pid and its start time lets a query made before the program's first report
  // see the service as running.
  ServiceStatus pending;
  pending.state = kServiceStartPending;
  pending.waitHintMillis = kDispatcherWaitHintMillis;
  pending.pid = pid;
  pending.startTime = ProcessStartTime(pid);
  return WriteServiceStatusLocked(statusFd, pending);
}

}  // namespace

std::string ServiceKeyPath(const char *name) {
  return std::string(kServicesKey) + "\\" + (name != nullptr ? name : "");
}

int ServiceManagerOpen(void) {
  // A zero result from MakeSureDirectoryPathExists is treated as failure, with errno set.
  if (MakeSureDirectoryPathExists((GetRegistryRoot() + "/").c_str()) == 0) return errno;
  if (!RegistryCreateKey(kHiveLocalMachine, kServicesKey)) return errno;
  return 0;
}

int ServiceOpen(const char *name) {
  // Existence means a readable ImagePath, not just the key folder, so a key left without one by a
  // failed create counts as absent.
  if (!IsServiceName(name)) return kErrorServiceDoesNotExist;
  std::string image;
  if (!RegistryReadString(kHiveLocalMachine, ServiceKeyPath(name).c_str(), "ImagePath", &image))
    return kErrorServiceDoesNotExist;
  return 0;
}

int ServiceCreate(const char *name, const ServiceConfig &config) {
  if (!IsServiceName(name)) return EINVAL;
  // Names are matched without regard to case, so "Svc" collides with an existing "svc".
  if (ServiceOpen(name) == 0) return kErrorServiceExists;
  if (!config.account.empty() && strcasecmp(config.account.c_str(), kLocalSystemAccount) != 0 &&
      SecurityLookupAccount(config.account.c_str()) != 0)
    return kErrorInvalidServiceAccount;
  std::string key = ServiceKeyPath(name);
  // An empty account is stored as LocalSystem, and ServiceGetConfig turns that back into an empty
  // account.
  const char *account = config.account.empty() ? kLocalSystemAccount : config.account.c_str();
  // ImagePath last: until it is there, the service does not exist.
  if (!RegistryWriteDword(kHiveLocalMachine, key.c_str(), "Type", kServiceTypeOwnProcess) ||
      !RegistryWriteDword(kHiveLocalMachine, key.c_str(), "Start", kServiceAutoStart) ||
      !RegistryWriteDword(kHiveLocalMachine, key.c_str(), "ErrorControl", kServiceErrorNormal) ||
      !RegistryWriteString(kHiveLocalMachine, key.c_str(), "DisplayName",
                           config.displayName.c_str()) ||
      !RegistryWriteString(kHiveLocalMachine, key.c_str(), "ObjectName", account) ||
      !RegistryWriteString(kHiveLocalMachine, key.c_str(), "ImagePath", config.imagePath.c_str()))
    return errno != 0 ? errno : EIO;
  return 0;
}

int ServiceSetDescription(const char *name, const char *description) {
  int r = ServiceOpen(name);
  if (r != 0) return r;
  if (!RegistryWriteString(kHiveLocalMachine, ServiceKeyPath(name).c_str(), "Description",
                           description != nullptr ? description : ""))
    return errno != 0 ? errno : EIO;
  return 0;
}

int ServiceGetConfig(const char *name, ServiceConfig *config) {
  int r = ServiceOpen(name);
  if (r != 0) return r;
  std::string key = ServiceKeyPath(name);
  ServiceConfig read;
  // The results are not checked: ServiceOpen has just read ImagePath, and missing values stay
  // empty.
  RegistryReadString(kHiveLocalMachine, key.c_str(), "ImagePath", &read.imagePath);
  RegistryReadString(kHiveLocalMachine, key.c_str(), "DisplayName", &read.displayName);
  RegistryReadString(kHiveLocalMachine, key.c_str(), "ObjectName", &read.account);
  if (strcasecmp(read.account.c_str(), kLocalSystemAccount) == 0) read.account.clear();
  *config = read;
  return 0;
}

int ServiceDelete(const char *name) {
  ServiceStatus status;
  int r = ServiceQueryStatus(name, &status);
  if (r != 0) return r;
  // A status whose process has died already reads as stopped, so it does not block the delete.
  if (status.state != kServiceStopped) return EBUSY;
  if (!RegistryDeleteKey(kHiveLocalMachine, ServiceKeyPath(name).c_str()))
    return errno != 0 ? errno : EIO;
  // The status file is removed after the key, so a failure here leaves the service gone while its
  // status file remains.
  if (unlink(ServiceStatusPath(name).c_str()) != 0 && errno != ENOENT) return errno;
  return 0;
}

int ServiceStart(const char *name, const std::vector<std::string> &args) {
  ServiceConfig config;
  int r = ServiceGetConfig(name, &config);
  if (r != 0) return r;
  RunAs runAs;
  r = ResolveAccount(config.account, &runAs);
  if (r != 0) return r;
  // Configuration and account errors are returned before anything is created on disk.
  if (MakeSureDirectoryPathExists((ServiceStatusFolder() + "/").c_str()) == 0) return errno;
  int fd = OpenStatusFile(name, O_RDWR | O_CREAT);
  if (fd < 0) return errno;
  // One start at a time: a second starter finds the first one's process.
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      int err = errno;
      close(fd);
      return err;
    }
  }
  // The entry gets the name as installed, however the caller spelt it.
  std::string installedName = name;
  // If the lookup fails, installedName keeps the caller's spelling.
  RegistryKeyName(kHiveLocalMachine, ServiceKeyPath(name).c_str(), &installedName);
  r = StartLocked(installedName.c_str(), config, runAs, args, fd);
  flock(fd, LOCK_UN);
  close(fd);
  return r;
}

int ServiceControl(const char *name, int control, ServiceStatus *status) {
  ServiceStatus current;
  int r = ServiceQueryStatus(name, &current);
  if (r != 0) return r;
  if (status != nullptr) *status = current;
  if (current.state == kServiceStopped) return kErrorServiceNotActive;
  // Interrogate only reports; status has already been filled from the query.
  if (control == kServiceControlInterrogate) return 0;
  if (control != kServiceControlStop) return EINVAL;
  if ((current.controlsAccepted & kServiceAcceptStop) == 0) return kErrorServiceCannotAcceptCtrl;
  // SIGTERM goes only to current.pid, which ServiceQueryStatus has already checked still runs the
  // image.
  if (kill(current.pid, SIGTERM) != 0) return errno;
  return 0;
}

int ServiceQueryStatus(const char *name, ServiceStatus *status) {
  ServiceConfig config;
  int r = ServiceGetConfig(name, &config);
  if (r != 0) return r;
  ServiceStatus read;
  int fd = OpenStatusFile(name, O_RDONLY);
  // A missing status file (ENOENT) is not an error; the default-constructed status is used
  // instead.
  if (fd < 0 && errno != ENOENT) return errno;
  if (fd >= 0) {
    r = ReadServiceStatusFile(fd, &read);
    close(fd);
    if (r != 0) return r;
  }
  // For example, a running status naming pid 4242 after that process has exited comes back stopped
  // with kErrorProcessAborted; the file itself is left unchanged.
  if (read.state != kServiceStopped && !ServiceProcessRuns(read, config.imagePath)) {
    read.state = kServiceStopped;
    read.controlsAccepted = 0;
    read.checkPoint = 0;
    read.waitHintMillis = 0;
    read.exitCode = kErrorProcessAborted;
  }
  *status = read;
  return 0;
}
