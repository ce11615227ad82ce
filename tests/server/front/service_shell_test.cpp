// The service shell inside the process: the event reporter's first
// character, the check points of the status reports, the error texts.
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/errortext.h"
#include "platform/eventlog.h"
#include "platform/servicedispatcher.h"
#include "platform/servicestatus.h"
#include "server/front/service.h"
#include "server/front/service_control.h"
#include "tests/support/serverprocess.h"
#include "tests/support/temp_dir_fixture.h"

namespace {

using ServiceShell = TempDirTest;

// Each case sets errno, reports the format with the argument 7, and then checks that errno is 0
// again and what GetKeptError returns. The first character picks the type: "!" gives an error, "?"
// a warning, and "-" or an ordinary letter gives information. "=" clears the kept error before the
// rest is read, so "=!" is an error that keeps 0. Warning and error lines add "GetLastError()
// returned N - text" only when N is nonzero, as the two "?Careful" cases show.
TEST_F(ServiceShell, EventTypeAndKeptErrorFromTheFirstCharacter) {
  struct Case {
    const char *format;
    int lastError;
    const char *line;  // as the event file shows it
    // What GetKeptError must return after the report. For information events this is the errno set
    // beforehand, even though the line does not print it.
    int kept;
  } cases[] = {
      {"!Could not register service-control handler", EACCES,
       "error Svc: Could not register service-control handler GetLastError() returned 13 - "
       "Permission denied",
       EACCES},
      {"?Careful %d", 0, "warning Svc: Careful 7", 0},
      {"?Careful %d", ENOENT,
       "warning Svc: Careful 7 GetLastError() returned 2 - No such file or directory", ENOENT},
      // Information never tells the error, but keeps it.
      {"-Serving files from: %d", ENOENT, "information Svc: Serving files from: 7", ENOENT},
      {"Plain text %d", EIO, "information Svc: Plain text 7", EIO},
      // "=" clears the kept error first; a letter after it stays.
      {"=QuorvServer service stopped", EIO, "information Svc: QuorvServer service stopped", 0},
      {"=!Failed %d", EIO, "error Svc: Failed 7", 0},
      {"!Unknown code", 777777,
       "error Svc: Unknown code GetLastError() returned 777777 - "
       "[error message too long]",
       777777},
  };
  std::string file = Path("events.txt");
  // Events go to a file in the temporary folder. Console mode is off, so they are written in the
  // service form: type word, then source name, then text.
  EventLogRedirectToFile(file.c_str());
  EventLogOpen("Svc", 0);
  SetConsoleMode(false);
  std::string expected;
  for (const Case &c : cases) {
    // Set before each report, because ReportServiceEvent takes errno as the error to tell and to
    // keep, and leaves it at 0.
    errno = c.lastError;
    ReportServiceEvent(c.format, 7);
    EXPECT_EQ(errno, 0) << c.format;
    EXPECT_EQ(GetKeptError(), c.kept) << c.format;
    // Lines are collected so the whole file can be compared once, after the log is closed and the
    // redirection is undone.
    expected += std::string(c.line) + "\n";
  }
  EventLogClose();
  EventLogRedirectToFile(nullptr);
  EXPECT_EQ(orvixtest::ReadWholeFile(file), expected);
}

// In console mode events go to standard error as bare text, with no type word and no source name.
// A nonzero error's text goes on a line of its own after the message, and the leading "!" or "-"
// is dropped.
TEST(ServiceShellConsole, EventsArePrintedOnStandardError) {
  SetConsoleMode(true);
  testing::internal::CaptureStderr();
  errno = EPERM;
  ReportServiceEvent("!StartServiceCtrlDispatcher failed.");
  ReportServiceEvent("-Plendra location: %s", "/opt/plendra");
  std::string printed = testing::internal::GetCapturedStderr();
  SetConsoleMode(false);
  EXPECT_EQ(printed,
            "StartServiceCtrlDispatcher failed.\n"
            "GetLastError() returned 1 - Operation not permitted\n"
            "Plendra location: /opt/plendra\n");
}

// A console run has no service manager to report to; this checks only that the call still returns
// 1.
TEST(ServiceShellConsole, StatusReportsDoNothingInAConsoleRun) {
  SetConsoleMode(true);
  EXPECT_EQ(ReportServiceStatus(kServiceRunning, 0, 3000), 1);
  SetConsoleMode(false);
}

// Service error texts give the system message first and then the code in hexadecimal in
// parentheses, so EACCES (13) shows as "(0xd)". ServiceExitText adds ", exit code N" only for the
// service-specific error. EventErrorText gives the message alone, and a code with no known text
// gives the fixed "[error message too long]".
TEST(ServiceErrorTexts, MessageThenCode) {
  EXPECT_EQ(ServiceErrorText(kErrorServiceNotActive), "The service has not been started. (0x426)");
  EXPECT_EQ(ServiceErrorText(EACCES), "Permission denied (0xd)");
  ServiceStatus failed;
  failed.exitCode = kErrorServiceSpecificError;
  failed.serviceExitCode = 2;
  EXPECT_EQ(ServiceExitText(failed),
            "The service has returned a service-specific error code. (0x42a), exit code 2");
  failed.exitCode = kErrorProcessAborted;
  EXPECT_EQ(ServiceExitText(failed), "The process terminated unexpectedly. (0x42b)");
  EXPECT_EQ(EventErrorText(ENOENT), "No such file or directory");
  EXPECT_EQ(EventErrorText(999), "[error message too long]");
}

// The status file after each report of a service run, as the manager sees it.
std::vector<std::string> g_reports;
// Set by the test before the dispatcher runs. Snapshot reads it from inside CheckPointMain, whose
// signature leaves no room to pass it.
std::string g_statusPath;

// The text is cut at "pid=" so that only the fields before it are compared. If "pid=" were absent,
// find would return npos and substr would keep the whole text.
void Snapshot(void) {
  std::string text = orvixtest::ReadWholeFile(g_statusPath);
  // pid and start time vary; the rest is the report.
  g_reports.push_back(text.substr(0, text.find("pid=")));
}

// Runs as the service main that ServiceDispatcherRun calls. argv[0] is the name from
// ORVIX_SERVICE_NAME and the argument from ORVIX_SERVICE_ARG1 follows it. Every report or control
// is followed by a snapshot, so g_reports ends with eight entries in this order.
void CheckPointMain(int argc, char **argv) {
  EXPECT_EQ(argc, 2);
  EXPECT_STREQ(argv[0], "CheckSvc");
  EXPECT_STREQ(argv[1], "::startcheck::");
  ReportServiceStatus(kServiceStartPending, 0, 3000);
  Snapshot();
  // Still pending, so the check point rises from 1 to 2 and the new wait hint replaces the old
  // one.
  ReportServiceStatus(kServiceStartPending, 0, 30000);
  Snapshot();
  // Running sets the check point to 0, and the controls field becomes 1.
  ReportServiceStatus(kServiceRunning, 0, 3000);
  Snapshot();
  ServiceCtrlHandler(kServiceControlInterrogate);  // the current status again
  Snapshot();
  // Stop moves to state 3 with check point 3 and wait hint 30000. The count goes on from 2, the
  // last pending value, rather than starting again at 1.
  ServiceCtrlHandler(kServiceControlStop);
  Snapshot();
  // Interrogate while stopping raises the check point to 4, unlike interrogate while running,
  // which repeated the same report.
  ServiceCtrlHandler(kServiceControlInterrogate);
  Snapshot();
  // Stopped with the service-specific error and service exit code 2; the check point and wait hint
  // fall to 0.
  ReportServiceStatus(kServiceStopped, kErrorServiceSpecificError, 0, 2);
  Snapshot();
  // Once stopped, a late control leaves the status alone.
  ServiceCtrlHandler(kServiceControlStop);
  Snapshot();
}

// The status descriptor, service name and arguments reach the dispatcher through environment
// variables. The name in argv[0] comes from ORVIX_SERVICE_NAME, not from the "other" passed here.
TEST_F(ServiceShell, CheckPointsRiseWhilePendingAndAreZeroOtherwise) {
  g_statusPath = Path("checksvc.status");
  int fd = open(g_statusPath.c_str(), O_RDWR | O_CREAT, 0644);
  // A descriptor of 3 or more shows that open succeeded and did not take a standard stream's
  // number.
  ASSERT_GE(fd, 3);
  setenv("ORVIX_SERVICE_STATUS_FD", std::to_string(fd).c_str(), 1);
  setenv("ORVIX_SERVICE_NAME", "CheckSvc", 1);
  // One argument is counted here. CheckPointMain still sees argc 2, because the service name is
  // put in front as argv[0].
  setenv("ORVIX_SERVICE_ARGC", "1", 1);
  setenv("ORVIX_SERVICE_ARG1", "::startcheck::", 1);
  SetConsoleMode(false);
  ASSERT_EQ(ServiceDispatcherRun("other", CheckPointMain), 0);
  // The variables the dispatcher read are no longer set once it returns.
  EXPECT_EQ(getenv("ORVIX_SERVICE_STATUS_FD"), nullptr);
  EXPECT_EQ(getenv("ORVIX_SERVICE_ARG1"), nullptr);
  std::vector<std::string> expected = {
      "state=2\ncontrols=0\nexitcode=0\nserviceexitcode=0\ncheckpoint=1\nwaithint=3000\n",
      "state=2\ncontrols=0\nexitcode=0\nserviceexitcode=0\ncheckpoint=2\nwaithint=30000\n",
      "state=4\ncontrols=1\nexitcode=0\nserviceexitcode=0\ncheckpoint=0\nwaithint=3000\n",
      "state=4\ncontrols=1\nexitcode=0\nserviceexitcode=0\ncheckpoint=0\nwaithint=3000\n",
      "state=3\ncontrols=1\nexitcode=0\nserviceexitcode=0\ncheckpoint=3\nwaithint=30000\n",
      "state=3\ncontrols=1\nexitcode=0\nserviceexitcode=0\ncheckpoint=4\nwaithint=30000\n",
      "state=1\ncontrols=1\nexitcode=1066\nserviceexitcode=2\ncheckpoint=0\nwaithint=0\n",
      "state=1\ncontrols=1\nexitcode=1066\nserviceexitcode=2\ncheckpoint=0\nwaithint=0\n",
  };
  EXPECT_EQ(g_reports, expected);
  std::string file = orvixtest::ReadWholeFile(g_statusPath);
  // The pid is left out of the snapshots, but it must be this process's own, since the service
  // main runs in this process.
  EXPECT_NE(file.find("pid=" + std::to_string(getpid()) + "\n"), std::string::npos);
  close(fd);
}

}  // namespace
