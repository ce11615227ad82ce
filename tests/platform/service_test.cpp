// The service manager stand-in: the service table in the registry, the
// status file, and starting, querying and stopping a real service process
// (the fake service program).
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/errortext.h"
#include "platform/registry.h"
#include "platform/servicedispatcher.h"
#include "platform/servicemanager.h"
#include "platform/servicestatus.h"
#include "tests/support/hang_guard.h"
#include "tests/support/serverprocess.h"
#include "tests/support/service_reaper.h"
#include "tests/support/temp_dir.h"
#include "tests/support/temp_dir_fixture.h"

namespace {

// Path of the fake service program, supplied by the build through ORVIX_FAKE_SERVICE_BIN.
const char *kFake = ORVIX_FAKE_SERVICE_BIN;
// The service table's location relative to the registry root, in the form ReadTreeFiles lists it.
const char *kTable = "HKEY_LOCAL_MACHINE/SYSTEM/CurrentControlSet/Services/";

class ServiceManager : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    orvixtest::BecomeSubreaper();
    root_ = Path("registry");
    // The manager is pointed at this test's registry through the environment, not through
    // SetRegistryRoot.
    setenv("ORVIX_REGISTRY_ROOT", root_.c_str(), 1);
    // Each test starts with the fake's default mode. Tests that need another mode set it before
    // ServiceStart.
    unsetenv("ORVIX_TEST_SERVICE_MODE");
    record_ = Path("record.txt");
    // The fake service writes its start arguments and any leftover hand-over variables to this
    // file.
    setenv("ORVIX_TEST_SERVICE_RECORD", record_.c_str(), 1);
  }
  void TearDown() override {
    // Runs before the base TearDown, while the registry folder still exists.
    orvixtest::EndServicesUnder(root_);
    unsetenv("ORVIX_REGISTRY_ROOT");
    TempDirTest::TearDown();
  }
  // Creates the table entry. An empty account ends up as ObjectName LocalSystem, as the table test
  // shows.
  void Install(const char *name, const std::string &image = kFake,
               const std::string &account = "") {
    ServiceConfig config;
    config.displayName = "Fake Service";
    config.imagePath = image;
    config.account = account;
    ASSERT_EQ(ServiceManagerOpen(), 0);
    ASSERT_EQ(ServiceCreate(name, config), 0);
  }
  // Polls until the service is in the state; the last status read.
  ServiceStatus WaitForState(const char *name, int state, int timeoutMs = orvixtest::kHangGuardMs) {
    ServiceStatus status;
    // Polls every 10 ms. On time-out it returns the last status it read, so the caller's assertion
    // shows the state actually reached.
    for (int waited = 0; waited < timeoutMs; waited += 10) {
      EXPECT_EQ(ServiceQueryStatus(name, &status), 0);
      if (status.state == state) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status;
  }
  std::string root_;
  std::string record_;
};

TEST(ServiceStatusFile, TextLayoutAndReadBack) {
  ServiceStatus status;
  status.state = kServiceStopPending;
  status.controlsAccepted = kServiceAcceptStop;
  status.exitCode = 1066;
  status.serviceExitCode = -2;
  status.checkPoint = 3;
  status.waitHintMillis = 30000;
  status.pid = 4242;
  status.startTime = 123456789012ull;
  // One key=value line per field, each ending in \n, in a fixed order. Negative and 64-bit values
  // are written in full.
  EXPECT_EQ(FormatServiceStatus(status),
            "state=3\ncontrols=1\nexitcode=1066\nserviceexitcode=-2\ncheckpoint=3\n"
            "waithint=30000\npid=4242\nstarttime=123456789012\n");

  ServiceStatus read;
  // The parser accepts fields in any order and skips unknown keys and lines without '='. Fields
  // that are not given keep their default of 0, as checkPoint and exitCode show.
  ASSERT_TRUE(
      ParseServiceStatus("pid=7\nstate=4\nsomething=else\nno equals sign\nwaithint=3000\n", &read));
  EXPECT_EQ(read.state, kServiceRunning);
  EXPECT_EQ(read.pid, 7);
  EXPECT_EQ(read.waitHintMillis, 3000u);
  EXPECT_EQ(read.checkPoint, 0u);
  EXPECT_EQ(read.exitCode, 0);
  // A value that is not a number, is empty, is negative for an unsigned field, or is larger than
  // 2^32-1 makes the whole parse fail.
  for (const char *bad : {"state=x\n", "pid=\n", "checkpoint=-1\n", "waithint=4294967296\n"})
    EXPECT_FALSE(ParseServiceStatus(bad, &read)) << bad;
}

TEST_F(ServiceManager, TableEntryIsOneKeyOfValues) {
  Install("FakeSvc", "/opt/orvix/orvixauthserver");
  // Service names match without regard to case, so the description goes to the entry installed as
  // FakeSvc.
  ASSERT_EQ(ServiceSetDescription("fakesvc", "Quorvane server"), 0);
  // Each value is one file under the key folder. Besides the display name, image and description
  // given, a new entry gets these Type, Start, ErrorControl and ObjectName values.
  std::map<std::string, std::string> expected = {
      {std::string(kTable) + "FakeSvc/Type", "16"},
      {std::string(kTable) + "FakeSvc/Start", "2"},
      {std::string(kTable) + "FakeSvc/ErrorControl", "1"},
      {std::string(kTable) + "FakeSvc/DisplayName", "Fake Service"},
      {std::string(kTable) + "FakeSvc/ObjectName", "LocalSystem"},
      {std::string(kTable) + "FakeSvc/ImagePath", "/opt/orvix/orvixauthserver"},
      {std::string(kTable) + "FakeSvc/Description", "Quorvane server"},
  };
  EXPECT_EQ(orvixtest::ReadTreeFiles(root_), expected);

  EXPECT_EQ(ServiceOpen("FAKESVC"), 0);
  EXPECT_EQ(ServiceOpen("Other"), kErrorServiceDoesNotExist);
  ServiceConfig again;
  again.imagePath = kFake;
  EXPECT_EQ(ServiceCreate("fakeSVC", again), kErrorServiceExists);
  // Names that are empty, hold a path separator, or are dot entries are refused with EINVAL.
  for (const char *bad : {"", "a/b", "a\\b", "..", "."})
    EXPECT_EQ(ServiceCreate(bad, again), EINVAL) << bad;
  again.account = "no-such-user-here";
  // An account that does not exist fails the create and leaves no entry behind.
  EXPECT_EQ(ServiceCreate("Other", again), kErrorInvalidServiceAccount);
  EXPECT_EQ(ServiceOpen("Other"), kErrorServiceDoesNotExist);

  ServiceStatus status;
  ASSERT_EQ(ServiceQueryStatus("FakeSvc", &status), 0);
  EXPECT_EQ(status.state, kServiceStopped);
  // A service that is stopped refuses a stop as not active.
  EXPECT_EQ(ServiceControl("FakeSvc", kServiceControlStop, nullptr), kErrorServiceNotActive);
  EXPECT_EQ(ServiceDelete("FakeSvc"), 0);
  EXPECT_EQ(ServiceOpen("FakeSvc"), kErrorServiceDoesNotExist);
  // Deleting the service removes every file of its entry.
  EXPECT_TRUE(orvixtest::ReadTreeFiles(root_).empty());
}

TEST_F(ServiceManager, StartRunsTheProgramDetachedAndStopEndsIt) {
  Install("FakeSvc");
  // The start arguments include an empty string, which must reach the program as an empty line.
  ASSERT_EQ(ServiceStart("fakesvc", {"::startcheck::", "two words", ""}), 0);
  ServiceStatus status = WaitForState("FakeSvc", kServiceRunning);
  ASSERT_EQ(status.state, kServiceRunning);
  EXPECT_EQ(status.controlsAccepted, kServiceAcceptStop);
  // The pid in the status belongs to the service process, not to this test.
  EXPECT_NE(status.pid, getpid());
  // Its own session, its own group: no terminal signal of ours reaches it.
  EXPECT_EQ(getsid(status.pid), status.pid);
  // The entry got the name as installed, then the start arguments; the
  // hand-over variables are gone from its environment.
  EXPECT_EQ(orvixtest::ReadWholeFile(record_), "FakeSvc\n::startcheck::\ntwo words\n\n");
  // The status file begins with the running state line.
  EXPECT_EQ(orvixtest::ReadWholeFile(ServiceStatusPath("FakeSvc")).rfind("state=4\n", 0), 0u);

  EXPECT_EQ(ServiceStart("FakeSvc", {}), kErrorServiceAlreadyRunning);
  // A running service cannot be deleted.
  EXPECT_EQ(ServiceDelete("FakeSvc"), EBUSY);

  ServiceStatus sent;
  ASSERT_EQ(ServiceControl("FakeSvc", kServiceControlStop, &sent), 0);
  // The status returned by the stop is the one in force when the stop was sent, so it still says
  // running.
  EXPECT_EQ(sent.state, kServiceRunning);
  status = WaitForState("FakeSvc", kServiceStopped);
  EXPECT_EQ(status.state, kServiceStopped);
  EXPECT_EQ(status.exitCode, 0);
  EXPECT_EQ(ServiceControl("FakeSvc", kServiceControlStop, nullptr), kErrorServiceNotActive);

  // A stopped service starts again.
  ASSERT_EQ(ServiceStart("FakeSvc", {}), 0);
  EXPECT_EQ(WaitForState("FakeSvc", kServiceRunning).state, kServiceRunning);
  // The record file is written again at each start: this time there are no extra arguments and no
  // leftover lines.
  EXPECT_EQ(orvixtest::ReadWholeFile(record_), "FakeSvc\n");
}

TEST_F(ServiceManager, StopIsRefusedWhileStartIsPending) {
  Install("FakeSvc");
  setenv("ORVIX_TEST_SERVICE_MODE", "hang-start", 1);
  ASSERT_EQ(ServiceStart("FakeSvc", {}), 0);
  ServiceStatus status;
  // Waits for the fake's first report, checkpoint 1, instead of waiting for a state, because the
  // state stays start pending throughout.
  for (int i = 0; i < orvixtest::kHangGuardMs / 10; i++) {
    ASSERT_EQ(ServiceQueryStatus("FakeSvc", &status), 0);
    if (status.checkPoint == 1) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(status.state, kServiceStartPending);
  EXPECT_EQ(status.waitHintMillis, 1000u);
  // While start is pending the fake accepts no controls, so the stop is refused.
  EXPECT_EQ(ServiceControl("FakeSvc", kServiceControlStop, nullptr), kErrorServiceCannotAcceptCtrl);
}

TEST_F(ServiceManager, ProcessThatEndsWithoutStoppingIsStoppedAborted) {
  Install("FakeSvc");
  setenv("ORVIX_TEST_SERVICE_MODE", "vanish", 1);
  ASSERT_EQ(ServiceStart("FakeSvc", {}), 0);
  ServiceStatus status = WaitForState("FakeSvc", kServiceStopped);
  EXPECT_EQ(status.state, kServiceStopped);
  // The process exits with status 3 before it ever reports stopped, and the manager turns this
  // into stopped with an aborted process.
  EXPECT_EQ(status.exitCode, kErrorProcessAborted);
  // The file still names it as start pending; only the dead pid tells.
  EXPECT_NE(orvixtest::ReadWholeFile(ServiceStatusPath("FakeSvc")).find("state=2\n"),
            std::string::npos);
  // Dead, not yet waited for, or its pid taken by another: not running.
  ServiceStatus stale;
  // A running status that names this test's own pid counts as alive only if the start time
  // matches. One tick later, it is taken to be another process that holds the same pid.
  stale.state = kServiceRunning;
  stale.pid = getpid();
  stale.startTime = ProcessStartTime(getpid()) + 1;
  EXPECT_FALSE(ServiceProcessAlive(stale));
  stale.startTime = ProcessStartTime(getpid());
  EXPECT_TRUE(ServiceProcessAlive(stale));
}

// A FIFO in place of the status file is refused at once by every call
// that reads it: none may wait for a writer.
TEST_F(ServiceManager, StatusFileThatIsAFifoIsRefusedAtOnce) {
  Install("FakeSvc");
  // The status folder is made here so that the FIFO can sit at the status path before any start.
  ASSERT_EQ(mkdir(ServiceStatusFolder().c_str(), 0700), 0);
  std::string fifo = ServiceStatusPath("FakeSvc");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Call {
    const char *what;
    // Lambdas without captures convert to plain function pointers, so each call can be stored here
    // and run in the forked child.
    int (*run)();
  } calls[] = {
      {"query",
       [] {
         ServiceStatus status;
         return ServiceQueryStatus("FakeSvc", &status);
       }},
      {"stop", [] { return ServiceControl("FakeSvc", kServiceControlStop, nullptr); }},
      {"start", [] { return ServiceStart("FakeSvc", {}); }},
  };
  for (const Call &c : calls) {
    // The call runs in a child, which a wait on the FIFO cannot take the
    // test with it; its result comes back through a pipe.
    int result[2];
    ASSERT_EQ(pipe(result), 0);
    // The child runs only the call and then _exit, so it skips the gtest teardown and exit
    // handlers it shares with the parent.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int r = c.run();
      ssize_t ignored = write(result[1], &r, sizeof r);
      (void)ignored;
      _exit(0);
    }
    close(result[1]);
    pollfd ready = {result[0], POLLIN, 0};
    // If no answer comes within the hang guard, the child is killed so that waitpid cannot hang. r
    // then stays -1, and both expectations fail.
    bool answered = poll(&ready, 1, orvixtest::kHangGuardMs) == 1;
    if (!answered) kill(child, SIGKILL);
    int r = -1;
    if (answered) {
      EXPECT_EQ(read(result[0], &r, sizeof r), ssize_t(sizeof r)) << c.what;
    }
    close(result[0]);
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(answered) << c.what << " waited on the FIFO";
    // Each call must refuse the FIFO with EINVAL.
    EXPECT_EQ(r, EINVAL) << c.what;
  }
  unlink(fifo.c_str());
}

// A status that names a live process running another program (a pid taken
// again, or a file written by hand) is a stopped service: a stop signals
// nothing. The same process counts once the service's program is its own.
TEST_F(ServiceManager, StopSignalsOnlyAProcessOfTheServicesProgram) {
  Install("FakeSvc");
  ASSERT_EQ(mkdir(ServiceStatusFolder().c_str(), 0700), 0);
  char sleepPath[] = "/bin/sleep";
  char seconds[] = "30";
  char *argv[] = {sleepPath, seconds, nullptr};
  pid_t other = 0;
  // A process running /bin/sleep, not the fake service program, sits at the pid that the forged
  // status names.
  ASSERT_EQ(posix_spawn(&other, sleepPath, nullptr, nullptr, argv, environ), 0);
  ServiceStatus forged;
  forged.state = kServiceRunning;
  forged.controlsAccepted = kServiceAcceptStop;
  forged.pid = other;
  // The start time is correct, so only the check of the program can tell that this process is not
  // the service.
  forged.startTime = ProcessStartTime(other);
  ASSERT_NE(forged.startTime, 0u);
  orvixtest::WriteWholeFile(ServiceStatusPath("FakeSvc"), FormatServiceStatus(forged));

  ServiceStatus status;
  ASSERT_EQ(ServiceQueryStatus("FakeSvc", &status), 0);
  EXPECT_EQ(status.state, kServiceStopped);
  EXPECT_EQ(status.exitCode, kErrorProcessAborted);
  EXPECT_EQ(ServiceControl("FakeSvc", kServiceControlStop, nullptr), kErrorServiceNotActive);
  // Gives a signal sent by mistake time to arrive before the check that the process still runs.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // waitpid with WNOHANG returns 0 only while the process is still running.
  EXPECT_EQ(waitpid(other, nullptr, WNOHANG), 0) << "the other process was signalled";

  // The service whose program it is may stop it.
  ASSERT_TRUE(RegistryWriteString(kHiveLocalMachine, ServiceKeyPath("FakeSvc").c_str(), "ImagePath",
                                  sleepPath));
  // With ImagePath set to /bin/sleep, the same process now counts as the running service.
  ASSERT_EQ(ServiceQueryStatus("FakeSvc", &status), 0);
  EXPECT_EQ(status.state, kServiceRunning);
  EXPECT_EQ(ServiceControl("FakeSvc", kServiceControlStop, nullptr), 0);
  int wstatus = 0;
  ASSERT_EQ(waitpid(other, &wstatus, 0), other);
  // The stop is delivered as SIGTERM.
  EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGTERM);
}

// A service whose program file was replaced while it ran is still the
// service: it is running, and a stop ends it.
TEST_F(ServiceManager, ReplacedProgramFileStillNamesTheRunningService) {
  std::string program = Path("fake-service");
  // A private copy of the fake program, so that the file can be replaced without touching the
  // shared build output.
  orvixtest::WriteWholeFile(program, orvixtest::ReadWholeFile(kFake));
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  Install("FakeSvc", program);
  ASSERT_EQ(ServiceStart("FakeSvc", {}), 0);
  ASSERT_EQ(WaitForState("FakeSvc", kServiceRunning).state, kServiceRunning);
  std::string next = Path("fake-service.new");
  orvixtest::WriteWholeFile(next, orvixtest::ReadWholeFile(kFake));
  // rename puts a new file at the same path while the old program keeps running.
  ASSERT_EQ(rename(next.c_str(), program.c_str()), 0);
  ServiceStatus status;
  ASSERT_EQ(ServiceQueryStatus("FakeSvc", &status), 0);
  EXPECT_EQ(status.state, kServiceRunning);
  EXPECT_EQ(ServiceControl("FakeSvc", kServiceControlStop, nullptr), 0);
  status = WaitForState("FakeSvc", kServiceStopped);
  EXPECT_EQ(status.state, kServiceStopped);
  EXPECT_EQ(status.exitCode, 0);
}

TEST_F(ServiceManager, ProgramThatCannotRunFailsTheStart) {
  Install("Missing", Path("no-such-program"));
  // The error from starting the program comes back from ServiceStart, and the service stays
  // stopped.
  EXPECT_EQ(ServiceStart("Missing", {}), ENOENT);
  ServiceStatus status;
  ASSERT_EQ(ServiceQueryStatus("Missing", &status), 0);
  EXPECT_EQ(status.state, kServiceStopped);
  EXPECT_EQ(ServiceStart("Nobody", {}), kErrorServiceDoesNotExist);
}

TEST_F(ServiceManager, ServiceRunsAsItsAccount) {
  // Starting a service under another account is only tried as root.
  if (geteuid() != 0) GTEST_SKIP() << "becoming another user needs root";
  passwd *nobody = getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
  // The account is given as .\\nobody. In whoami mode the fake reports its effective uid as its
  // service exit code, which must equal nobody's uid.
  Install("FakeSvc", kFake, ".\\nobody");
  setenv("ORVIX_TEST_SERVICE_MODE", "whoami", 1);
  unsetenv("ORVIX_TEST_SERVICE_RECORD");
  ASSERT_EQ(ServiceStart("FakeSvc", {}), 0);
  ServiceStatus status = WaitForState("FakeSvc", kServiceStopped);
  EXPECT_EQ(status.exitCode, kErrorServiceSpecificError);
  EXPECT_EQ(status.serviceExitCode, static_cast<int>(nobody->pw_uid));
}

TEST_F(ServiceManager, UnknownAccountIsALogonFailureAtStart) {
  Install("FakeSvc");
  // An entry edited by hand to name an account that does not exist.
  ASSERT_TRUE(RegistryWriteString(kHiveLocalMachine, ServiceKeyPath("FakeSvc").c_str(),
                                  "ObjectName", "no-such-user-here"));
  // An account that does not exist is only noticed at start, which then fails as a logon failure.
  EXPECT_EQ(ServiceStart("FakeSvc", {}), kErrorServiceLogonFailed);
}

TEST(ServiceDispatcher, OutsideTheManagerThereIsNoController) {
  // Without ORVIX_SERVICE_STATUS_FD the process is not under the manager. The dispatcher refuses
  // and never calls the entry, and the status and handler calls fail with the same code.
  unsetenv("ORVIX_SERVICE_STATUS_FD");
  EXPECT_EQ(ServiceDispatcherRun("x", [](int, char **) { ADD_FAILURE() << "entry ran"; }),
            kErrorFailedServiceControllerConnect);
  EXPECT_EQ(ServiceSetStatus(ServiceStatus()), kErrorFailedServiceControllerConnect);
  EXPECT_EQ(ServiceRegisterControlHandler([](int) {}), kErrorFailedServiceControllerConnect);
}

TEST(PlatformErrorText, OwnCodesAndErrno) {
  EXPECT_EQ(SystemErrorMessage(kErrorServiceNotActive), "The service has not been started.");
  EXPECT_EQ(SystemErrorMessage(ENOENT), "No such file or directory");
  // Codes with no text give an empty string.
  EXPECT_EQ(SystemErrorMessage(999), "");
  EXPECT_EQ(SystemErrorMessage(123456), "");
}

}  // namespace
