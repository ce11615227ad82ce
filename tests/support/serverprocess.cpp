/*
 * Runs programs in forked children whose output goes to files, and drives one server process
 * through start, wait and stop. Launch builds the command line, empties the output files and
 * forks. Start, StartWithoutWaiting and RunToExit each choose a port before calling it, and Start
 * then polls the output files for the listening line. Running reaps the child with a non-blocking
 * waitpid and keeps its exit status. WaitExit, Stop and WaitForOutput all poll through Running,
 * and once the child is reaped pid_ is -1.
 */
#include "tests/support/serverprocess.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/listener.h"
#include "tests/support/temp_dir.h"

namespace orvixtest {

namespace {

// Start treats this line in stdout or stderr as the sign that the server listens.
constexpr const char *kListeningText = "Listening for authorise client requests";

void SleepMillis(int ms) {
  // Splits milliseconds into seconds and nanoseconds; for example, 1250 gives 1 s and 250000000
  // ns.
  timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

// In the child after fork: standard input from /dev/null, output and error
// into the given files, then the working directory (when given) and the
// environment, then the program. Exits with 127 when a step fails.
[[noreturn]] void ExecInChild(std::vector<std::string> &args, const std::string &outPath,
                              const std::string &errPath, const std::string &cwd,
                              const std::vector<std::pair<std::string, std::string>> &env) {
  int o = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int e = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int n = open("/dev/null", O_RDONLY);
  // 127 reaches the parent as an ordinary exit status, so a failed setup shows as an exit, not as
  // -1.
  if (o < 0 || e < 0 || n < 0) _exit(127);
  dup2(n, 0);
  dup2(o, 1);
  dup2(e, 2);
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
  for (const auto &kv : env) setenv(kv.first.c_str(), kv.second.c_str(), 1);
  std::vector<char *> argv;
  // execv takes non-const char pointers, which is why args is taken by non-const reference; the
  // array must end in nullptr.
  for (std::string &a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

int StatusOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A death by signal gives -1, the same value that a time-out gives to callers.
  return -1;
}

}  // namespace

std::string ReadWholeFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteWholeFile(const std::string &path, const std::string &content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

// The port is free only until something else binds it; Start retries when that happens in between.
int PickFreePort() {
  int port = -1;
  int fd = OpenAnyAddressListener(&port);
  if (fd < 0) return -1;
  close(fd);
  return port;
}

std::string LoginServerIni(int loginPort, const std::string &odbcConnection) {
  std::string ini =
      "[quorv]\nKeyvornServerName=127.0.0.1\nKeyvornServerPort=" + std::to_string(loginPort) + "\n";
  if (!odbcConnection.empty()) ini += "ODBCConnectionName=" + odbcConnection + "\n";
  return ini;
}

int SecondsAfter(const std::string &text, const std::string &prefix) {
  size_t at = text.find(prefix);
  if (at == std::string::npos) return -1;
  size_t digits = at + prefix.size();
  size_t end = digits;
  while (end < text.size() && end - digits < 9 && text[end] >= '0' && text[end] <= '9') end++;
  if (end == digits || text.compare(end, 8, " seconds") != 0) return -1;
  return std::atoi(text.substr(digits, end - digits).c_str());
}

int RunProgram(const std::vector<std::string> &args, std::string *out, std::string *err,
               int timeoutMs, const std::string &cwd) {
  std::string dir = MakeTempDir("orvixrun");
  std::string outPath = dir + "/stdout.txt";
  std::string errPath = dir + "/stderr.txt";
  std::vector<std::string> copy = args;
  // Empties stdio buffers before fork, so the child's copies hold no pending output.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    RemoveTree(dir);
    return -1;
  }
  if (pid == 0) ExecInChild(copy, outPath, errPath, cwd, {});
  int status = 0;
  int result = -1;
  // Polls every 10 ms. On time-out the child is killed and reaped, and result stays -1.
  for (int waited = 0;; waited += 10) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      result = StatusOf(status);
      break;
    }
    if (waited >= timeoutMs) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      break;
    }
    SleepMillis(10);
  }
  if (out != nullptr) *out = ReadWholeFile(outPath);
  if (err != nullptr) *err = ReadWholeFile(errPath);
  RemoveTree(dir);
  return result;
}

ServerProcess::ServerProcess() {
  root_ = MakeTempDir("orvixsrv");
  home_ = root_ + "/home/";
  // The home path ends in "/", so file names such as quorv.ini are appended directly.
  mkdir(home_.c_str(), 0755);
  mkdir((root_ + "/registry").c_str(), 0755);
}

ServerProcess::~ServerProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (!root_.empty()) RemoveTree(root_);
}

void ServerProcess::SetEnv(const std::string &name, const std::string &value) {
  env_.emplace_back(name, value);
}

std::string ServerProcess::Stdout() const { return ReadWholeFile(root_ + "/stdout.txt"); }

std::string ServerProcess::Stderr() const { return ReadWholeFile(root_ + "/stderr.txt"); }

bool ServerProcess::Launch(const std::string &binary) {
  if (!ini_.empty()) WriteWholeFile(home_ + "quorv.ini", ini_);
  std::vector<std::string> args = {binary, "-debug"};
  args.insert(args.end(), switches_.begin(), switches_.end());
  // The order is binary, -debug, switches, port, home, then the extra arguments.
  args.push_back(std::to_string(port_));
  args.push_back(home_);
  args.insert(args.end(), extra_.begin(), extra_.end());
  std::string out = root_ + "/stdout.txt";
  std::string err = root_ + "/stderr.txt";
  // Emptied here, not only by the child: a restart must not find the last
  // run's lines (its "listening" among them) before the child has started.
  WriteWholeFile(out, "");
  WriteWholeFile(err, "");
  // The registry stand-in first, so that SetEnv can still point it elsewhere.
  std::vector<std::pair<std::string, std::string>> env = {
      {"ORVIX_REGISTRY_ROOT", root_ + "/registry"}};
  env.insert(env.end(), env_.begin(), env_.end());
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) return false;
  // The child runs in root_, the same folder that holds its stdout.txt and stderr.txt.
  if (pid == 0) ExecInChild(args, out, err, root_, env);
  pid_ = pid;
  // Reset so that a status from an earlier run is not reported for this one.
  exitStatus_ = -1;
  return true;
}

bool ServerProcess::Start(const std::string &binary, int timeoutMs) {
  // Up to five attempts are made, each with a newly chosen port.
  for (int attempt = 0; attempt < 5; attempt++) {
    port_ = ChoosePort();
    if (port_ <= 0 || !Launch(binary)) return false;
    if (WaitForOutput(kListeningText, timeoutMs)) return true;
    // A server still running after the wait, or a port fixed by the test, is not retried.
    if (Running() || fixedPort_ >= 0) return false;
    // Another test may have taken the port between our look and its bind.
    if (Stdout().find("Bind to") == std::string::npos) return false;
  }
  return false;
}

bool ServerProcess::StartWithoutWaiting(const std::string &binary) {
  port_ = ChoosePort();
  return port_ > 0 && Launch(binary);
}

int ServerProcess::RunToExit(const std::string &binary, int timeoutMs) {
  port_ = ChoosePort();
  if (port_ <= 0 || !Launch(binary)) return -1;
  int status = WaitExit(timeoutMs);
  // A server that did not end in time is killed, so it does not outlive the call.
  if (status == -1 && Running()) Stop(SIGKILL);
  return status;
}

bool ServerProcess::Running() {
  if (pid_ <= 0) return false;
  int status;
  // 0 means the child still runs. Its pid means it was reaped and its status is kept. Any other
  // result also clears pid_, leaving the old status.
  pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == 0) return true;
  if (r == pid_) exitStatus_ = StatusOf(status);
  pid_ = -1;
  return false;
}

int ServerProcess::WaitExit(int timeoutMs) {
  // The loop ends as soon as Running reaps the child, and the status Running stored is returned.
  for (int waited = 0; Running(); waited += 10) {
    if (waited >= timeoutMs) return -1;
    SleepMillis(10);
  }
  return exitStatus_;
}

void ServerProcess::Signal(int signalNumber) {
  if (pid_ > 0) kill(pid_, signalNumber);
}

int ServerProcess::Stop(int signalNumber, int timeoutMs) {
  // A process that has already ended gives the status it was reaped with, and no signal is sent.
  if (!Running()) return exitStatus_;
  kill(pid_, signalNumber);
  int status = WaitExit(timeoutMs);
  // After the time-out the process is killed and reaped, and -1 is reported instead of a status.
  if (status == -1 && Running()) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    exitStatus_ = -1;
  }
  return exitStatus_;
}

bool ServerProcess::WaitForOutput(const std::string &text, int timeoutMs) {
  for (int waited = 0;; waited += 10) {
    // Both files are read again on every poll, so text written at any point since Launch counts.
    if (Stdout().find(text) != std::string::npos || Stderr().find(text) != std::string::npos)
      return true;
    if (!Running() || waited >= timeoutMs) {
      // One last look: the text may have come just before the end.
      return Stdout().find(text) != std::string::npos || Stderr().find(text) != std::string::npos;
    }
    SleepMillis(10);
  }
}

}  // namespace orvixtest
