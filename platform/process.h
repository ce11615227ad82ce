// Process start: a program runs from an argument vector (posix_spawn, no
// shell, no search of PATH) and is waited for, with a time-out that a stop
// request also ends. Only a command that is meant to be read by a shell
// goes through RunShellCommand ("/bin/sh -c"); every value put into such a
// command must pass through ShellQuote.
//
// The child gets standard input from /dev/null, the caller's standard
// output and error and no other descriptor, default signal actions and an
// empty signal mask, and a
// process group of its own, so that a child that is given up on is ended
// together with whatever it started.
#pragma once

#include <string>
#include <vector>

enum ProcessEnd {
  ProcessNotStarted,  // the program could not be started (error holds errno)
  ProcessExited,      // it ended by itself (exitStatus)
  ProcessSignalled,   // a signal ended it (signalNumber)
  ProcessTimedOut,    // the time-out passed; it was ended
  ProcessStopped,     // a stop request came; it was ended
};

struct ProcessOutcome {
  ProcessEnd end = ProcessNotStarted;
  int exitStatus = -1;
  int signalNumber = 0;
  int error = 0;
};

// Gives the exit status (0 to 255) of a program that ended by itself, and
// -1 in every other case (the outcome, when given, says which; errno is
// set for ProcessNotStarted). timeoutSeconds below 1 means no time-out:
// only a stop request then ends the wait. argv[0] is the program's path.
int RunProcess(const std::vector<std::string> &argv, int timeoutSeconds, ProcessOutcome *outcome);

// Starts a program that is not waited for, with argv[0] as its path: it
// runs in a session of its own with standard input, output and error on
// /dev/null and no other descriptor, and is never our child (a short-lived
// intermediate child starts it), so it leaves no zombie behind and a stop
// of ours does not end it. 0 when the program is running; -1 with errno
// when it could not be started.
int StartDetachedProcess(const std::vector<std::string> &argv);

// RunProcess of {"/bin/sh", "-c", command}.
int RunShellCommand(const std::string &command, int timeoutSeconds, ProcessOutcome *outcome);

// The text as one shell word that the shell reads back unchanged: inside
// single quotes, each single quote written as '\''.
std::string ShellQuote(const std::string &text);

// Ends the present wait and every later one at once (the child is ended).
// Safe from any thread; never taken back, except by ResumeProcessWaits.
void StopProcessWaits(void);
// For tests: waits run normally again.
void ResumeProcessWaits(void);

// Tests may put a runner of their own in place of the real one (it then
// sees every RunProcess and RunShellCommand call); nullptr restores it.
using ProcessRunner = int (*)(const std::vector<std::string> &argv, int timeoutSeconds,
                              ProcessOutcome *outcome);
void SetProcessRunner(ProcessRunner runner);

// How the outcome reads in a log line ("exit status 3", "timed out", ...).
std::string DescribeProcessOutcome(const ProcessOutcome &outcome);
