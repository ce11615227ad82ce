// The service commands of the server program end to end: the options and
// commands, the printed texts, the registry files an installation writes,
// and a service that is started, serves over loopback, is stopped and
// removed, all against a temporary registry root.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/authclient.h"
#include "tests/support/hang_guard.h"
#include "tests/support/listener.h"
#include "tests/support/login_standin.h"
#include "tests/support/serverprocess.h"
#include "tests/support/service_reaper.h"
#include "tests/support/temp_dir.h"
#include "tests/support/temp_dir_fixture.h"

namespace {

using orvixtest::HeaderBytes;
using orvixtest::ReadWholeFile;
using orvixtest::RoundTrip;
using orvixtest::U32Bytes;
using orvixtest::WriteWholeFile;

// Both program paths are build-time macros; the fake service stands in for the server in the
// time-out test.
const char *kServer = ORVIX_SERVER_BIN;
const char *kFake = ORVIX_FAKE_SERVICE_BIN;

// Registry keys are folders under the temporary root and values are files in them. Registry() maps
// each value's path below the root to its content.
const std::string kServices = "HKEY_LOCAL_MACHINE/SYSTEM/CurrentControlSet/Services/";
const std::string kEventSources = kServices + "EventLog/Application/";
const std::string kOstrel = "HKEY_LOCAL_MACHINE/Software/Talvane Limited/Ostrel/Services/";

// This is expected after the two header lines whenever no known command is given. Its last two
// lines come right before the dispatcher attempt.
const char *kUsage =
    "\n"
    "Main commands:\n"
    "   -install <displayname>  to install the service\n"
    "   -remove [internalname]  to remove the service\n"
    "   -debug <params>         to run as a console app for debugging\n"
    "Optional parameters that may appear before '-install':\n"
    "   -name <internalname>    Set the internal name of service\n"
    "   -desc <description>     Set the service's description\n"
    "   -user <username>        Set the username for the service to run under\n"
    "   -pass <password>        Set the password for above user\n"
    "\nStartServiceCtrlDispatcher being called.\n"
    "This may take several seconds.  Please wait.\n";

const char *kNoSuchService =
    "OpenService failed - The specified service does not exist as an installed service. "
    "(0x424)\n";
const char *kTimedOut =
    "The service did not respond to the start or control request in a timely fashion. (0x41d)";

// If realpath fails, the given path is returned unchanged. Resolving the path lets it match folder
// and program paths that the server records in resolved form.
std::string RealPath(const std::string &path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) != nullptr ? buffer : path;
}

class ServiceCommands : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // Makes detached service processes stay descendants of the test, so that EndServicesUnder can
    // end them in TearDown.
    ASSERT_TRUE(orvixtest::BecomeSubreaper());
    root_ = Path("registry");
    home_ = Path("home");
    // work_ is resolved because an installation without a home argument records the server's
    // working folder, and expectations compare against that.
    work_ = RealPath(dir_) + "/work";
    mkdir(home_.c_str(), 0755);
    mkdir(work_.c_str(), 0755);
    events_ = Path("events.txt");
    // Points the server at the temporary registry and event-log file. The mode variable is cleared
    // so a value from an earlier test does not steer the fake service.
    setenv("ORVIX_REGISTRY_ROOT", root_.c_str(), 1);
    setenv("ORVIX_EVENTLOG_FILE", events_.c_str(), 1);
    unsetenv("ORVIX_TEST_SERVICE_MODE");
  }
  void TearDown() override {
    // Services are ended before the environment is cleared, while root_ still locates their
    // status.
    orvixtest::EndServicesUnder(root_);
    unsetenv("ORVIX_REGISTRY_ROOT");
    unsetenv("ORVIX_EVENTLOG_FILE");
    TempDirTest::TearDown();
  }
  // Runs the server program with the arguments in the work folder; out_
  // and err_ get what it printed.
  int Run(std::vector<std::string> args, const std::string &program = kServer) {
    // The program path becomes argv[0], from which the server derives the default service name.
    // Each run may take up to 60000 ms.
    args.insert(args.begin(), program);
    return orvixtest::RunProgram(args, &out_, &err_, 60000, work_);
  }
  std::map<std::string, std::string> Registry() { return orvixtest::ReadTreeFiles(root_); }
  // Status files use the lower-cased name; the tests reach "SvcE2E" as "svce2e" too.
  std::string StatusFile(const std::string &lowerName) {
    return root_ + "/ServiceStatus/" + lowerName + ".status";
  }
  // The output after the two lines every run prints first.
  std::string AfterHeader() {
    size_t first = out_.find('\n');
    // With fewer than two newlines the whole output is returned.
    size_t second = first == std::string::npos ? first : out_.find('\n', first + 1);
    return second == std::string::npos ? out_ : out_.substr(second + 1);
  }
  // The same with the dots of a wait (one a second) as one dot, so that
  // the text does not depend on how long the wait took.
  std::string Waited() {
    std::string text = AfterHeader();
    std::string squeezed;
    // A dot that follows a dot is skipped, so "Starting Quorv Server...\n" becomes "Starting Quorv
    // Server.\n".
    for (size_t i = 0; i < text.size(); i++)
      if (text[i] != '.' || squeezed.empty() || squeezed.back() != '.') squeezed += text[i];
    return squeezed;
  }
  void Install(const std::string &name, const std::string &port, const std::string &home) {
    // An empty display name selects the default display name; the port and home go to the
    // service's Settings.
    ASSERT_EQ(Run({"-name", name, "-install", "", port, home}), 0) << out_;
  }

  std::string root_, home_, work_, events_, out_, err_;
};

// Option words are matched with either a '-' or '/' prefix in any letter case, as the mixed
// "/NAME", "-USER" and "/sToP" case shows.
TEST_F(ServiceCommands, OptionsAndCommands) {
  const std::string header = "Service will run as LOCAL SYSTEM\nService name will be ";
  struct Case {
    std::vector<std::string> args;
    std::string printed;
    int status;
  } cases[] = {
      // No command, or one that is not known: the usage, then the
      // dispatcher, which a program not started as a service cannot reach.
      {{}, header + "'orvixauthserver'\n" + kUsage, 1},
      {{"-help"}, header + "'orvixauthserver'\n" + kUsage, 1},
      {{"port"}, header + "'orvixauthserver'\n" + kUsage, 1},
      // Options need more than two arguments left: "-name" is the command.
      {{"-name", "X"}, header + "'orvixauthserver'\n" + kUsage, 1},
      {{"/NAME", "Svc1", "/Desc", "About it", "-USER", "root", "-Pass", "pw", "/sToP"},
       "Service will run as user 'root'\nService name will be 'Svc1'\n"
       "Description will be 'About it'\n" +
           std::string(kNoSuchService),
       1},
      {{"-name", "Svc1", "-start"}, header + "'Svc1'\n" + kNoSuchService, 1},
      {{"-name", "Svc1", "/CHECK"}, header + "'Svc1'\n" + kNoSuchService, 1},
      {{"-remove", "Svc2"}, header + "'orvixauthserver'\n" + kNoSuchService, 1},
      // An option word that is none ends the options.
      {{"-name", "Svc1", "-color", "red", "-stop"}, header + "'Svc1'\n" + kUsage, 1},
      {{"-name", "a/b", "-install", "x"},
       header + "'a/b'\nDisplay name will be 'x'\nCould not create the registry key.\n"
                "CreateService failed - Invalid argument (0x16)\n",
       1},
  };
  for (const Case &c : cases) {
    std::string label = c.args.empty() ? "(none)" : c.args[0] + " " + c.args.back();
    EXPECT_EQ(Run(c.args), c.status) << label << "\n" << err_;
    EXPECT_EQ(out_, c.printed) << label;
  }
  // No case writes the registry, not even the install of "a/b", which fails on the key.
  EXPECT_TRUE(Registry().empty());
  // Each dispatcher attempt is one error event under the service's name.
  std::string event =
      ": StartServiceCtrlDispatcher failed. GetLastError() returned 1063 - The service process "
      "could not connect to the service controller.\n";
  // Four cases under the default name reach the dispatcher: none, "-help", "port" and "-name X".
  // Only the "-color" case reaches it under "Svc1".
  std::string orvix = "error orvixauthserver" + event;
  EXPECT_EQ(ReadWholeFile(events_), orvix + orvix + orvix + orvix + "error Svc1" + event);
}

TEST_F(ServiceCommands, DebugRunsTheServerInTheConsole) {
  // No quorv.ini: the start-up fails, the table creation is not tried.
  EXPECT_EQ(Run({"/DEBUG", "-c", "0", home_}), 1);
  EXPECT_EQ(out_,
            "Service will run as LOCAL SYSTEM\nService name will be 'orvixauthserver'\n"
            "QuorvServer: This version of orvixauthserver requires keyvornServerName set in the "
            "ini file\n");
  EXPECT_NE(err_.find("Failed to init, no attempt to create auth tables"), std::string::npos)
      << err_;
  struct stat st;
  EXPECT_EQ(stat((home_ + "/authserver.0.log").c_str(), &st), 0);
  EXPECT_TRUE(ReadWholeFile(events_).empty());
}

TEST_F(ServiceCommands, ServiceNameComesFromTheProgramFile) {
  // Through a link named "Quorv.EXE" the service name becomes "Quorv", with the extension dropped
  // regardless of case.
  std::string link = Path("Quorv.EXE");
  ASSERT_EQ(symlink(kServer, link.c_str()), 0);
  EXPECT_EQ(Run({"-stop"}, link), 1);
  EXPECT_EQ(out_, "Service will run as LOCAL SYSTEM\nService name will be 'Quorv'\n" +
                      std::string(kNoSuchService));
}

TEST_F(ServiceCommands, InstallWritesTheServiceItsSettingsEventSourceAndOstrelEntry) {
  const std::string secret = "pw-Secret-1";
  ASSERT_EQ(Run({"-name", "QSvc", "-desc", "Test server", "-user", "root", "-pass", secret,
                 "-install", "My Server", "4567"}),
            0)
      << out_;
  EXPECT_EQ(out_,
            "Service will run as user 'root'\n"
            "Service name will be 'QSvc'\n"
            "Description will be 'Test server'\n"
            "Display name will be 'My Server'\n"
            "My Server installed.\n"
            "Granted 'SeServiceLogonRight' to 'root'\n"
            "Created Ostrel entry 'OrvixAuthServer\\QSvc'\n");
  // ImagePath and both message-file values record the program's resolved path.
  std::string program = RealPath(kServer);
  // With only a port given, the home defaults to the working folder and the engine location to
  // "plendra.exe" in it.
  std::map<std::string, std::string> expected = {
      {kServices + "QSvc/Type", "16"},
      {kServices + "QSvc/Start", "2"},
      {kServices + "QSvc/ErrorControl", "1"},
      {kServices + "QSvc/DisplayName", "My Server"},
      {kServices + "QSvc/ObjectName", "root"},
      {kServices + "QSvc/ImagePath", program},
      {kServices + "QSvc/Description", "Test server"},
      {kServices + "QSvc/Settings/Listener Port", "4567"},
      {kServices + "QSvc/Settings/Home Dir", work_},
      {kServices + "QSvc/Settings/Plendra Location", work_ + "/plendra.exe"},
      {kEventSources + "QSvc/EventMessageFile", program},
      {kEventSources + "QSvc/CategoryMessageFile", program},
      {kEventSources + "QSvc/TypesSupported", "7"},
      {kEventSources + "QSvc/CategoryCount", "0"},
      {kOstrel + "OrvixAuthServer/QSvc/User", "root"},
  };
  EXPECT_EQ(Registry(), expected);
  // The password is neither stored nor shown.
  for (const auto &file : Registry()) EXPECT_EQ(file.second.find(secret), std::string::npos);
  EXPECT_EQ(out_.find(secret), std::string::npos);
  EXPECT_EQ(err_.find(secret), std::string::npos);
  EXPECT_EQ(ReadWholeFile(events_).find(secret), std::string::npos);

  // A second installation under the name changes nothing.
  EXPECT_EQ(Run({"-name", "qsvc", "-install", "Other", "1"}), 1);
  EXPECT_EQ(AfterHeader(),
            "Display name will be 'Other'\n"
            "CreateService failed - The specified service already exists. (0x431)\n");
  EXPECT_EQ(Registry(), expected);
}

TEST_F(ServiceCommands, InstallDefaultsAndArguments) {
  // Q2 gives every positional value. Q3 gives none, so its port defaults to 31420.
  ASSERT_EQ(Run({"-name", "Q2", "-install", "", "5000", "/srv/q", "/opt/pl/plendra"}), 0);
  EXPECT_EQ(AfterHeader(),
            "Display name will be 'Quorv Server'\nQuorv Server installed.\n"
            "Created Ostrel entry 'OrvixAuthServer\\Q2'\n");
  ASSERT_EQ(Run({"-name", "Q3", "-install"}), 0);
  std::map<std::string, std::string> files = Registry();
  EXPECT_EQ(files[kServices + "Q2/DisplayName"], "Quorv Server");
  EXPECT_EQ(files[kServices + "Q2/ObjectName"], "LocalSystem");
  EXPECT_EQ(files[kServices + "Q2/Description"], "Quorvane server");
  EXPECT_EQ(files[kServices + "Q2/Settings/Listener Port"], "5000");
  EXPECT_EQ(files[kServices + "Q2/Settings/Home Dir"], "/srv/q");
  EXPECT_EQ(files[kServices + "Q2/Settings/Plendra Location"], "/opt/pl/plendra");
  EXPECT_EQ(files[kServices + "Q3/Settings/Listener Port"], "31420");
  EXPECT_EQ(files[kServices + "Q3/Settings/Home Dir"], work_);
  EXPECT_EQ(files[kServices + "Q3/Settings/Plendra Location"], work_ + "/plendra.exe");
  // Without a user, only the service's folder under kOstrel is made, with no User value in it.
  EXPECT_EQ(files.count(kOstrel + "OrvixAuthServer/Q2/User"), 0u);
  struct stat st;
  EXPECT_EQ(stat((root_ + "/" + kOstrel + "OrvixAuthServer/Q2").c_str(), &st), 0);

  // An unknown account fails the creation before any ImagePath is written.
  EXPECT_EQ(Run({"-name", "Q4", "-user", "no-such-user-here", "-install"}), 1);
  EXPECT_EQ(AfterHeader(),
            "Display name will be 'Quorv Server'\n"
            "CreateService failed - The account name is invalid or does not exist, or the "
            "password is invalid for the account name specified. (0x421)\n");
  EXPECT_EQ(Registry().count(kServices + "Q4/ImagePath"), 0u);
}

TEST_F(ServiceCommands, ServiceStartsServesStopsAndIsRemoved) {
  orvixtest::LoginStandin loginServer;
  uint16_t loginPort = loginServer.Start();
  ASSERT_NE(loginPort, 0);
  WriteWholeFile(
      home_ + "/quorv.ini",
      orvixtest::LoginServerIni(loginPort, "Driver=SQLite3;Database=" + home_ + "/quorv.sqlite"));
  int port = orvixtest::PickFreePort();
  ASSERT_GT(port, 0);
  Install("SvcE2E", std::to_string(port), home_);

  // A lower-case name starts the service installed as "SvcE2E".
  ASSERT_EQ(Run({"-name", "svce2e", "-start"}), 0) << out_;
  EXPECT_EQ(Waited(), "Starting Quorv Server.\nQuorv Server started.\n");
  // Two requests over loopback check that the started service answers with the expected bytes.
  EXPECT_EQ(RoundTrip(port, 0, 1, 0), HeaderBytes(274, 0));
  EXPECT_EQ(RoundTrip(port, 0, 6007, 0), U32Bytes(5) + std::string("Live", 5));
  std::string status = ReadWholeFile(StatusFile("svce2e"));
  // While the service runs, its status file starts with state=4.
  EXPECT_EQ(status.rfind("state=4\ncontrols=1\nexitcode=0\n", 0), 0u) << status;
  int pid = orvixtest::StatusFilePid(StatusFile("svce2e"));
  ASSERT_GT(pid, 0);
  // The service's session id equals its pid, so it leads its own session and is detached from the
  // command that started it.
  EXPECT_EQ(getsid(pid), pid);  // detached: a session of its own
  std::string events = ReadWholeFile(events_);
  EXPECT_NE(events.find("information SvcE2E: Serving files from: " + home_ + "/ (port " +
                        std::to_string(port) + ")\n"),
            std::string::npos)
      << events;
  EXPECT_NE(events.find("information SvcE2E: Plendra location: " + home_ + "/plendra.exe\n"),
            std::string::npos);

  // "-check" on a running service fails with the "already running" error.
  EXPECT_EQ(Run({"-name", "SvcE2E", "-check"}), 1);
  EXPECT_EQ(AfterHeader(),
            "Quorv Server failed to start - An instance of the service is already running. "
            "(0x420).\n");

  ASSERT_EQ(Run({"-name", "SvcE2E", "-stop"}), 0) << out_;
  EXPECT_EQ(Waited(), "Stopping Quorv Server.\nQuorv Server stopped.\n");
  orvixtest::AuthClient late;
  // After the stop, nothing accepts on the port within 1000 ms.
  EXPECT_FALSE(late.Connect(port, 1000));
  EXPECT_NE(ReadWholeFile(events_).find("information SvcE2E: QuorvServer service stopped\n"),
            std::string::npos);
  status = ReadWholeFile(StatusFile("svce2e"));
  EXPECT_EQ(status.rfind("state=1\ncontrols=1\nexitcode=0\nserviceexitcode=0\ncheckpoint=0\n", 0),
            0u)
      << status;
  // A second stop fails because the service is no longer started.
  EXPECT_EQ(Run({"-name", "SvcE2E", "-stop"}), 1);
  EXPECT_EQ(AfterHeader(),
            "Quorv Server failed to stop - The service has not been started. (0x426).\n");

  // The check starts it with "::startcheck::" in the place of the port:
  // port 0, any free one.
  ASSERT_EQ(Run({"-name", "SvcE2E", "-check"}), 0) << out_;
  EXPECT_NE(out_.find("Quorv Server started.\n"), std::string::npos);
  struct stat st;
  // The check's start with port 0 gives the log file name "authserver.0.log".
  EXPECT_EQ(stat((home_ + "/authserver.0.log").c_str(), &st), 0);

  // Removal stops it first.
  ASSERT_EQ(Run({"-remove", "SvcE2E"}), 0) << out_;
  EXPECT_EQ(Waited(),
            "Stopping Quorv Server.\nQuorv Server stopped.\nQuorv Server removed.\n"
            "Removed Ostrel entry 'OrvixAuthServer\\SvcE2E'\n");
  std::map<std::string, std::string> left = Registry();
  EXPECT_EQ(left.count(kServices + "SvcE2E/ImagePath"), 0u);
  EXPECT_EQ(left.count(kServices + "SvcE2E/Settings/Home Dir"), 0u);
  // Removal keeps the event-source entry. Under kOstrel only the service's own folder goes; its
  // parent stays.
  EXPECT_EQ(left.count(kEventSources + "SvcE2E/EventMessageFile"), 1u);
  EXPECT_NE(stat((root_ + "/" + kOstrel + "OrvixAuthServer").c_str(), &st), -1);
  EXPECT_EQ(stat((root_ + "/" + kOstrel + "OrvixAuthServer/SvcE2E").c_str(), &st), -1);
  EXPECT_EQ(stat(StatusFile("svce2e").c_str(), &st), -1);
  EXPECT_EQ(Run({"-remove", "SvcE2E"}), 1);
  EXPECT_EQ(AfterHeader(), kNoSuchService);
  loginServer.Stop();
}

// -stop with a status file that is a FIFO, or that names a process of
// another program: an answer at once, and nothing signalled.
TEST_F(ServiceCommands, StopTrustsNoStatusFileButTheServicesOwn) {
  // Status file as a FIFO: opening it to read would block without a writer. Finishing within
  // kLoadMarginMs shows the stop did not wait on it.
  Install("Svc", "1", home_);
  ASSERT_EQ(mkdir((root_ + "/ServiceStatus").c_str(), 0700), 0);
  ASSERT_EQ(mkfifo(StatusFile("svc").c_str(), 0600), 0);
  auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(orvixtest::RunProgram({kServer, "-name", "Svc", "-stop"}, &out_, &err_,
                                  orvixtest::kHangGuardMs, work_),
            1);
  EXPECT_LT(std::chrono::steady_clock::now() - began,
            std::chrono::milliseconds(orvixtest::kLoadMarginMs));
  EXPECT_EQ(AfterHeader(), "Quorv Server failed to stop - Invalid argument (0x16).\n");
  unlink(StatusFile("svc").c_str());

  // The child becomes an unrelated "sleep" process whose pid the status file will name.
  pid_t other = fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    execl("/bin/sleep", "sleep", "30", static_cast<char *>(nullptr));
    _exit(127);
  }
  // The start time of the pid, as the manager itself would have taken it.
  std::string stat;
  // Polls every 10 ms for up to kHangGuardMs until the child shows state S, so the start time read
  // is the one after exec.
  for (int i = 0; i < orvixtest::kHangGuardMs / 10 && stat.find(") S ") == std::string::npos; i++) {
    usleep(10000);
    stat = ReadWholeFile("/proc/" + std::to_string(other) + "/stat");
  }
  // The command name in parentheses may contain spaces, so fields are split after the last ')'.
  size_t at = stat.rfind(')');
  ASSERT_NE(at, std::string::npos);
  std::istringstream fields(stat.substr(at + 2));
  std::string field;
  // The first field after ')' is field 3. Reading fields 3 to 22 is 20 reads, which leaves field
  // 22, the start time, in field.
  for (int i = 3; i <= 22 && fields >> field; i++) {}
  // The pid and start time match a live process, yet the stop still answers that the service has
  // not been started.
  WriteWholeFile(StatusFile("svc"), "state=4\ncontrols=1\npid=" + std::to_string(other) +
                                        "\nstarttime=" + field + "\n");
  EXPECT_EQ(Run({"-name", "Svc", "-stop"}), 1);
  EXPECT_EQ(AfterHeader(),
            "Quorv Server failed to stop - The service has not been started. (0x426).\n");
  usleep(100000);
  // After 100 ms, WNOHANG returning 0 means the child is still running, so it received no signal.
  // It is then killed and reaped.
  EXPECT_EQ(waitpid(other, nullptr, WNOHANG), 0) << "the other process was signalled";
  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);
}

TEST_F(ServiceCommands, FailedStartShowsTheServiceExitCode) {
  // Without quorv.ini the start-up fails (2); with the port taken there is
  // no listener (1).
  int takenPort = 0;
  // A listener on any address holds takenPort, so the second case's service cannot listen there.
  int taken = orvixtest::OpenAnyAddressListener(&takenPort);
  ASSERT_GE(taken, 0);
  struct Case {
    std::string port;
    const char *code;
  } cases[] = {{std::to_string(orvixtest::PickFreePort()), "2"}, {std::to_string(takenPort), "1"}};
  for (const Case &c : cases) {
    // Each case installs under the same name, and the service is removed at the end of the case.
    Install("Failing", c.port, home_);
    EXPECT_EQ(Run({"-name", "Failing", "-start"}), 1);
    EXPECT_EQ(Waited(),
              "Starting Quorv Server.\nQuorv Server failed to start - The service has returned a "
              "service-specific error code. (0x42a), exit code " +
                  std::string(c.code) + ".\n");
    ASSERT_EQ(Run({"-remove", "Failing"}), 0) << out_;
  }
  close(taken);
}

TEST_F(ServiceCommands, WaitsForAServiceThatDoesNotAnswerEndInATimeOut) {
  Install("Slow", "1", home_);
  // The fake service program in the server's place.
  WriteWholeFile(root_ + "/" + kServices + "Slow/ImagePath", kFake);

  auto began = std::chrono::steady_clock::now();
  // In "hang-start" mode the fake never reports that it started, so the start wait ends in the
  // time-out error.
  setenv("ORVIX_TEST_SERVICE_MODE", "hang-start", 1);
  EXPECT_EQ(Run({"-name", "Slow", "-start"}), 1);
  EXPECT_EQ(Waited(), "Starting Quorv Server.\nQuorv Server failed to start - " +
                          std::string(kTimedOut) + ".\n");
  // The hung process is ended before the next mode is tried.
  orvixtest::EndServicesUnder(root_);

  // In "vanish" mode the process exits during the start, which gives the "terminated unexpectedly"
  // error.
  setenv("ORVIX_TEST_SERVICE_MODE", "vanish", 1);
  EXPECT_EQ(Run({"-name", "Slow", "-start"}), 1);
  EXPECT_EQ(Waited(),
            "Starting Quorv Server.\nQuorv Server failed to start - The process terminated "
            "unexpectedly. (0x42b).\n");

  // In "ignore-stop" mode the start succeeds, but the stop times out.
  setenv("ORVIX_TEST_SERVICE_MODE", "ignore-stop", 1);
  ASSERT_EQ(Run({"-name", "Slow", "-start"}), 0) << out_;
  EXPECT_EQ(Run({"-name", "Slow", "-stop"}), 1);
  EXPECT_EQ(Waited(), "Stopping Quorv Server.\nQuorv Server failed to stop - " +
                          std::string(kTimedOut) + ".\n");
  // Removal gives up on the stop the same way and leaves a running
  // service installed.
  EXPECT_EQ(Run({"-remove", "Slow"}), 1);
  EXPECT_EQ(Waited(), "Stopping Quorv Server.\nQuorv Server failed to stop - " +
                          std::string(kTimedOut) +
                          ".\nDeleteService failed - Device or resource busy (0x10)\n"
                          "Removed Ostrel entry 'OrvixAuthServer\\Slow'\n");
  EXPECT_EQ(Registry().count(kServices + "Slow/ImagePath"), 1u);
  // Each wait ended within a few seconds of the 1-second wait hints.
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(30));
}

}  // namespace
