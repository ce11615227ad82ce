// Test helper: runs a server binary in a fresh temporary home on a free
// loopback port, waits until it listens, keeps its output, and stops it.
//
//   orvixtest::ServerProcess server;
//   server.SetIni("[quorv]\nKeyvornServerName=127.0.0.1\n...");
//   ASSERT_TRUE(server.Start(ORVIX_SERVER_BIN));   // -debug <port> <home>
//   ... talk to server.Port() with AuthClient ...
//   EXPECT_EQ(server.Stop(), 0);                   // SIGTERM, exit status
//   EXPECT_NE(server.Stdout().find("..."), std::string::npos);
//
// The command line is: <binary> -debug [switches] <port> <home> [extra...].
// The home ends in "/", holds quorv.ini (when set) and is removed by the
// destructor, which also kills a server still running. The registry
// stand-in is pointed at an empty folder inside the temporary tree.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "tests/support/hang_guard.h"

namespace orvixtest {

std::string ReadWholeFile(const std::string &path);
void WriteWholeFile(const std::string &path, const std::string &content);
// A loopback port that was free a moment ago.
int PickFreePort();
// quorv.ini text: the login server at 127.0.0.1:loginPort and, when given,
// the ODBC connection; every line ends in a newline, so more can follow.
std::string LoginServerIni(int loginPort, const std::string &odbcConnection = "");
// The n of the first "<prefix><n> seconds" in text; -1 when there is none.
// The server times a step in whole seconds of the clock, so that a quick
// step may show 1 (it crossed a second) or more (a loaded machine): tests
// hold n to a bound rather than to "0".
int SecondsAfter(const std::string &text, const std::string &prefix);

// Runs a program (args[0] is its path) to its end in directory cwd (when
// not empty) with standard input empty; its standard output and error go
// to *out and *err (when given). Gives the exit status, or -1 when it was
// ended by a signal or killed after timeoutMs.
int RunProgram(const std::vector<std::string> &args, std::string *out, std::string *err,
               int timeoutMs = kHangGuardMs, const std::string &cwd = "");

class ServerProcess {
 public:
  ServerProcess();
  ~ServerProcess();
  ServerProcess(const ServerProcess &) = delete;
  ServerProcess &operator=(const ServerProcess &) = delete;

  void SetIni(const std::string &text) { ini_ = text; }
  // Arguments between -debug and the port (-u, -i, -l, -c).
  void SetSwitches(const std::vector<std::string> &switches) { switches_ = switches; }
  // Arguments after the home directory (forms-engine location, backlog).
  void SetExtraArgs(const std::vector<std::string> &extra) { extra_ = extra; }
  void SetEnv(const std::string &name, const std::string &value);
  // Use this port instead of a free one (for runs that are meant to fail,
  // and for files named after the port that a test makes beforehand).
  void SetPort(int port) { fixedPort_ = port; }

  // Starts the server and waits (up to timeoutMs) until it prints that it
  // listens. False when it exits first or does not get there; Stdout(),
  // Stderr() and ExitStatus() then tell why. Retries on another port when
  // the chosen one was taken meanwhile.
  bool Start(const std::string &binary, int timeoutMs = kHangGuardMs);
  // Starts the server and waits for it to end by itself; gives its exit
  // status (-1 when it had to be killed). For runs that never listen.
  int RunToExit(const std::string &binary, int timeoutMs = kHangGuardMs);
  // Starts the server and returns at once (for start-ups that are meant to
  // wait on something). False when it could not be started.
  bool StartWithoutWaiting(const std::string &binary);

  // Sends the signal and waits for the exit status (-1: killed after time-out).
  int Stop(int signalNumber = 15, int timeoutMs = kHangGuardMs);
  // Sends the signal and returns at once.
  void Signal(int signalNumber);
  // Waits for the server to end by itself: exit status, or -1.
  int WaitExit(int timeoutMs = kHangGuardMs);
  bool Running();
  int ExitStatus() const { return exitStatus_; }

  int Port() const { return port_; }
  pid_t Pid() const { return pid_; }
  const std::string &Home() const { return home_; }  // ends in "/"
  std::string Stdout() const;
  std::string Stderr() const;
  // Waits until standard output or error holds the text.
  bool WaitForOutput(const std::string &text, int timeoutMs = kHangGuardMs);

 private:
  bool Launch(const std::string &binary);
  int ChoosePort() { return fixedPort_ >= 0 ? fixedPort_ : PickFreePort(); }
  std::string root_;
  std::string home_;
  std::string ini_;
  std::vector<std::string> switches_;
  std::vector<std::string> extra_;
  std::vector<std::pair<std::string, std::string>> env_;
  int port_ = 0;
  int fixedPort_ = -1;
  pid_t pid_ = -1;
  int exitStatus_ = -1;
};

}  // namespace orvixtest
