// Process start: argument vectors reach the program unchanged, exit
// statuses come back, and a time-out or a stop ends a child that does not
// end, together with what it started.
#include "platform/process.h"

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/hang_guard.h"
#include "tests/support/temp_dir_fixture.h"

namespace {

// Fixture that puts the process seams back after each test. It resumes waits that StopProcessWaits
// ended and removes any fake runner, so a failed test cannot leave later tests stopped or faked.
class ProcessTest : public TempDirTest {
 protected:
  void TearDown() override {
    ResumeProcessWaits();
    SetProcessRunner(nullptr);
    TempDirTest::TearDown();
  }
  // Reads a file from the temp folder as raw bytes, so the NUL separators that printf writes are
  // kept.
  std::string Read(const std::string &name) {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

using Clock = std::chrono::steady_clock;

TEST_F(ProcessTest, ArgumentsArriveUnchanged) {
  // The script writes each argument after $0, each followed by a NUL, into the file named by $0.
  // The arguments hold spaces, quotes, a command substitution, an empty string, a glob and command
  // separators. Each must come back byte for byte, and no pwned file may appear, which shows that
  // no shell ever read them.
  std::vector<std::string> args = {"/bin/sh",   "-c",  "printf '%s\\0' \"$@\" > \"$0\"",
                                   Path("out"), "a b", "$(touch pwned)",
                                   "'q'\"d\"",  "",    "*",
                                   "x;y&z|w"};
  ProcessOutcome outcome;
  ASSERT_EQ(RunProcess(args, 10, &outcome), 0);
  EXPECT_EQ(outcome.end, ProcessExited);
  std::string expected;
  // Index 3 is $0, the output path. The arguments from index 4 on are the script's positional
  // parameters.
  for (size_t i = 4; i < args.size(); ++i) expected += args[i] + '\0';
  EXPECT_EQ(Read("out"), expected);
  EXPECT_NE(access("pwned", F_OK), 0);
}

// A descriptor the caller holds without close-on-exec does not reach the
// child: only standard input, output and error do.
TEST_F(ProcessTest, ChildGetsOnlyTheStandardDescriptors) {
  int held = open(Path("held").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(held, 0);
  // dup2 gives the copy no close-on-exec flag, so only the process runner can keep it out of the
  // child.
  int leaked = dup2(held, 57);  // a number the shell does not use itself
  close(held);
  ASSERT_EQ(leaked, 57);
  std::string script =
      "for f in /proc/$$/fd/*; do echo ${f##*/}; done > " + ShellQuote(Path("fds"));
  EXPECT_EQ(RunProcess({"/bin/sh", "-c", script}, 10, nullptr), 0);
  close(leaked);
  std::string fds = Read("fds");
  EXPECT_EQ(fds.find(std::to_string(leaked) + "\n"), std::string::npos) << fds;
  // Only the start of the listing is fixed: standard input and output must come first.
  EXPECT_EQ(fds.substr(0, 4), "0\n1\n") << fds;
}

TEST_F(ProcessTest, ExitStatusAndSignal) {
  ProcessOutcome outcome;
  EXPECT_EQ(RunProcess({"/bin/sh", "-c", "exit 3"}, 10, &outcome), 3);
  EXPECT_EQ(outcome.end, ProcessExited);
  EXPECT_EQ(outcome.exitStatus, 3);
  EXPECT_EQ(DescribeProcessOutcome(outcome), "exit status 3");
  // A child that ends by a signal gives -1, and the outcome holds the signal number instead of an
  // exit status.
  EXPECT_EQ(RunProcess({"/bin/sh", "-c", "kill -KILL $$"}, 10, &outcome), -1);
  EXPECT_EQ(outcome.end, ProcessSignalled);
  EXPECT_EQ(outcome.signalNumber, SIGKILL);
}

TEST_F(ProcessTest, ProgramThatCannotBeStarted) {
  ProcessOutcome outcome;
  errno = 0;
  // A program that does not exist is reported as not started, with ENOENT both in the outcome and
  // in errno.
  EXPECT_EQ(RunProcess({Path("missing program")}, 10, &outcome), -1);
  EXPECT_EQ(outcome.end, ProcessNotStarted);
  EXPECT_EQ(outcome.error, ENOENT);
  EXPECT_EQ(errno, ENOENT);
  // An empty argument vector is also reported as not started.
  EXPECT_EQ(RunProcess({}, 10, &outcome), -1);
  EXPECT_EQ(outcome.end, ProcessNotStarted);
  // The program is never looked for on the PATH.
  EXPECT_EQ(RunProcess({"sh", "-c", "exit 0"}, 10, &outcome), -1);
  EXPECT_EQ(outcome.end, ProcessNotStarted);
}

TEST_F(ProcessTest, ShellCommandAndQuoting) {
  std::string value = "it's a \"test\" $(x) `y` \\ ;";
  ProcessOutcome outcome;
  ASSERT_EQ(RunShellCommand("printf '%s' " + ShellQuote(value) + " > " + ShellQuote(Path("q")), 10,
                            &outcome),
            0);
  EXPECT_EQ(Read("q"), value);
  EXPECT_EQ(ShellQuote(""), "''");
  EXPECT_EQ(ShellQuote("a'b"), "'a'\\''b'");
}

// The child and the grandchild it started are both gone after a time-out.
TEST_F(ProcessTest, TimeOutEndsTheChildAndWhatItStarted) {
  // The child starts a grandchild, writes its pid to a file, ignores SIGTERM and waits. The
  // time-out therefore has to end a child that ignores SIGTERM, and it has to reach the grandchild
  // as well.
  std::string script = "sleep 60 & echo $! > " + ShellQuote(Path("pid")) + "; trap '' TERM; wait";
  ProcessOutcome outcome;
  Clock::time_point start = Clock::now();
  constexpr int kTimeoutSeconds = 1;
  EXPECT_EQ(RunProcess({"/bin/sh", "-c", script}, kTimeoutSeconds, &outcome), -1);
  // The call must return within the time-out plus a margin for a loaded machine.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(kTimeoutSeconds) +
                                      std::chrono::milliseconds(orvixtest::kLoadMarginMs));
  EXPECT_EQ(outcome.end, ProcessTimedOut);
  pid_t grandchild = static_cast<pid_t>(std::stol(Read("pid")));
  // The grandchild may take a moment to disappear after the call returns. The loop polls with
  // signal 0 every 20 ms until kill fails or the hang guard runs out.
  for (int i = 0; i < orvixtest::kHangGuardMs / 20 && kill(grandchild, 0) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_NE(kill(grandchild, 0), 0);
}

TEST_F(ProcessTest, StopEndsThePresentAndEveryLaterWait) {
  // A second thread calls StopProcessWaits after 200 ms. Meanwhile the main thread waits on a 60 s
  // sleep, so the stop is the only thing expected to end that wait within the margin.
  static constexpr int kStopAfterMs = 200;
  std::thread stopper([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(kStopAfterMs));
    StopProcessWaits();
  });
  ProcessOutcome outcome;
  Clock::time_point start = Clock::now();
  EXPECT_EQ(RunProcess({"/bin/sh", "-c", "sleep 60"}, 0, &outcome), -1);
  stopper.join();
  EXPECT_EQ(outcome.end, ProcessStopped);
  EXPECT_LT(Clock::now() - start,
            std::chrono::milliseconds(kStopAfterMs + orvixtest::kLoadMarginMs));
  // The stop stays in force: a later wait also ends as stopped, until ResumeProcessWaits is
  // called.
  EXPECT_EQ(RunProcess({"/bin/sh", "-c", "sleep 60"}, 0, &outcome), -1);
  EXPECT_EQ(outcome.end, ProcessStopped);
  ResumeProcessWaits();
  EXPECT_EQ(RunProcess({"/bin/sh", "-c", "exit 0"}, 0, &outcome), 0);
}

// Fake runner whose result adds up both inputs, the argument count plus the time-out, so the test
// can see what each caller handed on.
int FakeRunner(const std::vector<std::string> &argv, int timeoutSeconds, ProcessOutcome *outcome) {
  outcome->end = ProcessExited;
  outcome->exitStatus = static_cast<int>(argv.size()) + timeoutSeconds;
  return outcome->exitStatus;
}

TEST_F(ProcessTest, RunnerSeam) {
  SetProcessRunner(FakeRunner);
  ProcessOutcome outcome;
  // Two arguments plus 5 seconds gives 7.
  EXPECT_EQ(RunProcess({"a", "b"}, 5, &outcome), 7);
  // Three arguments plus 1 second gives 4.
  EXPECT_EQ(RunShellCommand("x", 1, &outcome), 4);  // /bin/sh -c x
  SetProcessRunner(nullptr);
  // With the seam cleared, the real runner is used again.
  EXPECT_EQ(RunProcess({"/bin/sh", "-c", "exit 2"}, 5, &outcome), 2);
}

// A program started detached: the call returns while it still runs, it is
// not our child (nothing of ours waits for it or leaves it a zombie), it
// is in another session, reads from /dev/null, and a descriptor we hold
// without close-on-exec does not reach it.
TEST_F(ProcessTest, DetachedProgramRunsOnItsOwn) {
  int held = open(Path("held").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(dup2(held, 57), 57);
  close(held);
  // The script changes to its $0, the temp folder, and reads its session id from field 6 of
  // /proc/<pid>/stat. It checks whether descriptor 57 is open, notes where standard input points,
  // and writes all of this to info. It writes through info.tmp and mv, so the reader never sees
  // half a line.
  std::string script =
      "cd \"$0\"; s=$(cut -d' ' -f6 /proc/$$/stat); "
      "if [ -e /proc/$$/fd/57 ]; then f=leak; else f=clean; fi; "
      "echo \"$$ $s $(readlink /proc/$$/fd/0) $f\" > info.tmp; mv info.tmp info; sleep 60";
  Clock::time_point t0 = Clock::now();
  ASSERT_EQ(StartDetachedProcess({"/bin/sh", "-c", script, dir_}), 0);
  // The call must return quickly instead of waiting for the 60 s sleep.
  EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(orvixtest::kLoadMarginMs));
  // The test's copy of 57 is closed only after the start, so the child could have received it only
  // if it was passed on at start.
  close(57);
  // Polls every 25 ms, up to the hang guard, until the detached program has written its info file.
  for (int i = 0; i < orvixtest::kHangGuardMs / 25 && access(Path("info").c_str(), F_OK) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  std::ifstream in(Path("info"));
  long pid = 0, session = 0;
  std::string stdinTarget, descriptors;
  ASSERT_TRUE(in >> pid >> session >> stdinTarget >> descriptors) << "the program did not run";
  EXPECT_EQ(kill(static_cast<pid_t>(pid), 0), 0) << "it should still be running";
  // waitpid failing with ECHILD shows that the program is not a child of this process.
  EXPECT_EQ(waitpid(static_cast<pid_t>(pid), nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  EXPECT_NE(session, static_cast<long>(getsid(0)));
  EXPECT_EQ(stdinTarget, "/dev/null");
  EXPECT_EQ(descriptors, "clean");
  // Ends the detached program, because nothing else would stop it.
  kill(static_cast<pid_t>(pid), SIGKILL);
}

TEST_F(ProcessTest, DetachedProgramThatCannotBeStarted) {
  errno = 0;
  // A detached start that fails still reports ENOENT through errno.
  EXPECT_EQ(StartDetachedProcess({Path("no-such-program")}), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(StartDetachedProcess({}), -1);
  // Nothing is left behind to wait for.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
}

}  // namespace
