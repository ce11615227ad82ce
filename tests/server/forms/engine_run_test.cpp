// Running the forms engine: an argument vector, never a shell; the time-out
// and a stop end a silent engine; combined logs after a run.
#include "server/forms/engine_run.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "server/forms/combined_log.h"
#include "server/forms/forms_options.h"
#include "server/forms/job_files.h"
#include "server/forms/mail_jobs.h"
#include "tests/server/forms/forms_fixture.h"
#include "tests/support/hang_guard.h"

namespace {

class EngineRunTest : public FormsTest {};

std::vector<std::vector<std::string>> g_seen;

int RecordingRunner(const std::vector<std::string> &argv, int, ProcessOutcome *outcome) {
  g_seen.push_back(argv);
  if (outcome != nullptr) {
    *outcome = ProcessOutcome();
    outcome->end = ProcessExited;
    outcome->exitStatus = 0;
  }
  return 0;
}

// The program started for a job is the engine itself with each path one
// argument; no shell stands between.
TEST_F(EngineRunTest, JobsStartTheEngineWithoutAShell) {
  g_seen.clear();
  SetProcessRunner(RecordingRunner);
  EXPECT_EQ(SendNotifyMail("a@b", "R", 1), 0);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0], JobArgv("notifymail"));
}

TEST_F(EngineRunTest, TimeOutEndsASilentEngine) {
  options_.engineTimeoutSeconds = 1;
  Apply();
  SetControl("[*]\nsleep=30000\n");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(SendNotifyMail("a@b", "R", 1), -22);
  EXPECT_LT(std::chrono::steady_clock::now() - start,
            std::chrono::seconds(options_.engineTimeoutSeconds) +
                std::chrono::milliseconds(orvixtest::kLoadMarginMs));
  EXPECT_NE(Log().find("timed out"), std::string::npos);
}

TEST_F(EngineRunTest, StopEndsTheWait) {
  SetControl("[*]\nsleep=30000\n");
  static constexpr int kStopAfterMs = 300;
  std::thread stopper([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(kStopAfterMs));
    StopProcessWaits();
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(SendNotifyMail("a@b", "R", 1), -22);
  stopper.join();
  // Well before the engine's time-out, which a wait the stop did not end takes.
  EXPECT_LT(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(kStopAfterMs + orvixtest::kLoadMarginMs));
  EXPECT_NE(Log().find("stopped"), std::string::npos);
}

std::string Record(const std::string &stamp, const std::string &bytes) {
  return std::string(kCombinedLogSeparator) + stamp + kCombinedLogSeparator + bytes;
}

TEST_F(EngineRunTest, CombinedLogRecordsAppend) {
  const std::string separator =
      "\r\n{{~~--@@--~~}}{{~~--@@--~~}}{{~~--@@--~~}}{{~~--@@--~~}}{{~~--@@--~~}}{{~~--@@--~~}}"
      "\r\n";
  ASSERT_EQ(separator, kCombinedLogSeparator);
  std::string big(2500, 'x');  // more than one piece of 1024 bytes
  big[1024] = '\0';
  PutHomeFile("job.spl", big);
  EXPECT_EQ(AppendToCombinedLog("job.spl"), 0);
  PutHomeFile("job.spl", "second");
  EXPECT_EQ(AppendToCombinedLog("job.spl"), 0);
  std::string log = HomeFile("log_job.spl");
  // The stamp is local time; the tests run with TZ=UTC.
  ASSERT_GT(log.size(), separator.size() + 19);
  std::string stamp = log.substr(separator.size(), 19);
  EXPECT_EQ(stamp[2], '/');
  EXPECT_EQ(stamp[5], '/');
  EXPECT_EQ(stamp[10], ' ');
  EXPECT_EQ(log.substr(0, separator.size() * 2 + 19 + big.size()), Record(stamp, big));
  std::string second = log.substr(separator.size() * 2 + 19 + big.size());
  EXPECT_EQ(second.size(), separator.size() * 2 + 19 + 6);
  EXPECT_EQ(second.substr(separator.size() * 2 + 19), "second");
  EXPECT_EQ(AppendToCombinedLog("missing.spl"), -1);
  EXPECT_FALSE(HomeFileExists("log_missing.spl"));
}

TEST_F(EngineRunTest, CombinedLogsFollowTheMask) {
  PutHomeFile("notifymail.def");
  options_.combinedLogs = kCombinedNotifyMail;
  Apply();
  EXPECT_EQ(SendNotifyMail("a@b", "R", 1), 0);
  EXPECT_NE(HomeFile("log_notifymail.31420.spl").find("Reference:R\n"), std::string::npos);
  EXPECT_NE(HomeFile("log_notifymail.31420.log").find("formsengine stand-in: notifymail"),
            std::string::npos);

  options_.combinedLogs = ~kCombinedStoreMail;
  Apply();
  EXPECT_EQ(StoreMail("R", "f", "t", "s", "b"), 0);
  EXPECT_FALSE(HomeFileExists("log_storemail.31420.spl"));

  // A failed run is not copied.
  options_.combinedLogs = kCombinedStoreMail;
  Apply();
  SetControl("[storemail]\nexit=1\n");
  EXPECT_EQ(StoreMail("R", "f", "t", "s", "b"), -21);
  EXPECT_FALSE(HomeFileExists("log_storemail.31420.spl"));

  // The administrator's mail has no bit: it is never copied.
  options_.combinedLogs = ~0;
  options_.administrator = "admin@example.com";
  Apply();
  SetControl("");
  EXPECT_EQ(SendAdministratorEmail("s", "b"), 0);
  EXPECT_FALSE(HomeFileExists("log_adminmail.31420.spl"));
  EXPECT_FALSE(HomeFileExists("log_adminmail.31420.log"));
}

// What a command run by mistake leaves behind lands in the test's own
// folder, where TearDown looks for it and from where it goes with the
// folder; never in the build folder, where it would fail every later run.
TEST_F(EngineRunTest, AStrayCommandsMarkerStaysInTheTestsFolder) {
  ProcessOutcome outcome;
  ASSERT_EQ(RunShellCommand("touch pwned", 20, &outcome), 0);
  ASSERT_EQ(outcome.end, ProcessExited);
  const bool inBuildFolder = std::filesystem::remove(startDir_ + "/pwned");
  EXPECT_FALSE(inBuildFolder);
  EXPECT_TRUE(std::filesystem::remove(root_ + "/pwned"));  // so that TearDown passes
}

}  // namespace
