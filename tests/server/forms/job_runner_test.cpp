// The forms-engine job runner: which steps a job's outcome lets happen, and
// in which order, as the jobs' own tests rely on.
#include "server/forms/job_runner.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/logline.h"
#include "server/forms/forms_options.h"
#include "server/forms/spool_lines.h"
#include "tests/server/forms/forms_fixture.h"

namespace {

// Set both as the enabled combined-log bits in options_ and as the job's own bit, so that the
// runner copies the test job's files to the "log_" files.
constexpr int kTestJobBit = 2;

class JobRunnerTest : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    // If the base SetUp stopped on a fatal assertion, the home folder may not exist, so nothing
    // more is set up.
    if (HasFatalFailure()) return;
    // An empty definition file at the path Job() gives the engine.
    PutHomeFile("testjob.def");
    options_.combinedLogs = kTestJobBit;
    Apply();
  }
  // Each test starts from this job and changes single fields; the spool text defaults to one
  // reference line.
  FormsJob Job(const std::string &lines = "Reference:R\n") {
    FormsJob job;
    job.job = "testjob";
    job.definition = home_ + "testjob.def";
    job.combinedLogsBit = kTestJobBit;
    // The lines are captured by value, so the writer stays valid after Job() returns; its return
    // value is what the runner reports as writerResult.
    job.writeSpool = [lines](FILE *spool) { return WriteSpoolString(spool, lines); };
    return job;
  }
};

TEST_F(JobRunnerTest, SpoolRunAndCopy) {
  FormsJobOutcome outcome = RunFormsJob(Job());
  EXPECT_EQ(outcome.stage, FormsJobStage::kDone);
  // The spool name is the job name and the fixture's listener port 31420 under the home folder.
  EXPECT_EQ(outcome.spoolName, home_ + "testjob.31420.spl");
  auto runs = Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].argv, JobArgv("testjob"));
  EXPECT_EQ(runs[0].spool, "Reference:R\n");
  // With the job's bit enabled, the spool and the engine log are copied to "log_" files; the tag
  // is copied only for jobs whose answer is a tag file.
  EXPECT_NE(HomeFile("log_testjob.31420.spl").find("Reference:R\n"), std::string::npos);
  EXPECT_TRUE(HomeFileExists("log_testjob.31420.log"));
  EXPECT_FALSE(HomeFileExists("log_testjob.31420.tag"));
}

// A spool left by an earlier run is emptied before the writer fails, and
// nothing runs.
TEST_F(JobRunnerTest, FailingWriterLeavesTheSpoolEmpty) {
  PutHomeFile("testjob.31420.spl", "an earlier run's spool");
  FormsJob job = Job();
  // A writer that fails with its own code: the outcome passes -7 on unchanged.
  job.writeSpool = [](FILE *) { return -7; };
  FormsJobOutcome outcome = RunFormsJob(job);
  EXPECT_EQ(outcome.stage, FormsJobStage::kSpoolNotWritten);
  EXPECT_EQ(outcome.writerResult, -7);
  EXPECT_TRUE(HomeFileExists("testjob.31420.spl"));
  // The spool is truncated when it is opened, before the writer runs, so the earlier run's text is
  // gone.
  EXPECT_EQ(HomeFile("testjob.31420.spl"), "");
  EXPECT_TRUE(Runs().empty());
}

TEST_F(JobRunnerTest, SpoolThatCannotBeCreatedLeavesItsErrno) {
  options_.homeDir = root_ + "/missing folder/";
  Apply();
  FormsJobOutcome outcome = RunFormsJob(Job());
  EXPECT_EQ(outcome.stage, FormsJobStage::kSpoolNotCreated);
  // errno is left as the failed spool creation set it.
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(outcome.spoolName, root_ + "/missing folder/testjob.31420.spl");
  EXPECT_TRUE(Runs().empty());
}

TEST_F(JobRunnerTest, SpoolWithoutARun) {
  FormsJob job = Job();
  job.run = false;
  bool before = false;
  // beforeRun returns true here; that before stays false proves it is not called when run is off.
  job.beforeRun = [&before] { return before = true; };
  EXPECT_EQ(RunFormsJob(job).stage, FormsJobStage::kNotRun);
  EXPECT_FALSE(before);
  EXPECT_EQ(HomeFile("testjob.31420.spl"), "Reference:R\n");
  EXPECT_TRUE(Runs().empty());
  EXPECT_FALSE(HomeFileExists("log_testjob.31420.spl"));
}

TEST_F(JobRunnerTest, BeforeRunCanStopTheJob) {
  FormsJob job = Job();
  job.beforeRun = [] { return false; };
  bool after = false;
  // afterRun is not called when beforeRun stopped the job.
  job.afterRun = [&after](bool) { after = true; };
  EXPECT_EQ(RunFormsJob(job).stage, FormsJobStage::kStoppedBeforeRun);
  EXPECT_FALSE(after);
  EXPECT_TRUE(Runs().empty());
}

// A failed run is copied only when the job asks for it, and then after
// afterRun has had its say.
TEST_F(JobRunnerTest, FailedRunIsCopiedOnlyOnRequest) {
  SetControl("[testjob]\nexit=3\n");
  std::vector<bool> seen;
  FormsJob job = Job();
  job.afterRun = [&seen](bool succeeded) { seen.push_back(succeeded); };
  EXPECT_EQ(RunFormsJob(job).stage, FormsJobStage::kRunFailed);
  // afterRun is called once, with false for the failed run.
  EXPECT_EQ(seen, std::vector<bool>{false});
  EXPECT_FALSE(HomeFileExists("log_testjob.31420.spl"));

  // The same job run again with the flag; Runs() then counts both runs.
  job.copyAfterFailedRun = true;
  EXPECT_EQ(RunFormsJob(job).stage, FormsJobStage::kRunFailed);
  EXPECT_TRUE(HomeFileExists("log_testjob.31420.spl"));
  EXPECT_EQ(Runs().size(), 2u);
}

TEST_F(JobRunnerTest, AfterRunComesBeforeTheCopy) {
  // A folder where the combined log should be: the copy fails and logs.
  ASSERT_TRUE(std::filesystem::create_directory(home_ + "log_testjob.31420.spl"));
  FormsJob job = Job();
  // A log line whose position is compared with the copy's error line below.
  job.afterRun = [](bool) { WriteLogMessage(0, "after the run"); };
  EXPECT_EQ(RunFormsJob(job).stage, FormsJobStage::kDone);
  std::string log = Log();
  size_t after = log.find("after the run");
  size_t copy = log.find("Error opening destination file");
  ASSERT_NE(after, std::string::npos) << log;
  ASSERT_NE(copy, std::string::npos) << log;
  // afterRun's line comes first, so afterRun runs before the copy.
  EXPECT_LT(after, copy);
}

TEST_F(JobRunnerTest, EngineThatCannotBeStartedLeavesItsErrno) {
  // The engine path names no file, so the start fails with ENOENT and the stage is kRunFailed.
  options_.formsEngineLocation = root_ + "/no such engine";
  Apply();
  EXPECT_EQ(RunFormsJob(Job()).stage, FormsJobStage::kRunFailed);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(JobRunnerTest, TagIsCopiedWhenTheJobHasAnAnswer) {
  std::string tag = home_ + "testjob.31420.tag";
  SetControl("[testjob]\ntag=VALID:1\\n\n");
  EXPECT_EQ(RunFormsJob(Job("TAGNAME:" + tag + "\n")).stage, FormsJobStage::kDone);
  EXPECT_FALSE(HomeFileExists("log_testjob.31420.tag"));
  FormsJob job = Job("TAGNAME:" + tag + "\n");
  job.answer = JobAnswer::kTagFile;
  EXPECT_EQ(RunFormsJob(job).stage, FormsJobStage::kDone);
  EXPECT_NE(HomeFile("log_testjob.31420.tag").find("VALID:1"), std::string::npos);
}

// The clearing's record: a spool path of its own and the log path glued to
// "-l" as one argument.
TEST_F(JobRunnerTest, SpoolPathAndLogArgumentOverrides) {
  FormsJob job = Job();
  job.combinedLogsBit = 0;
  job.spoolPath = home_ + "record.spl";
  job.logArgument = "-l" + home_ + "record.log";
  FormsJobOutcome outcome = RunFormsJob(job);
  EXPECT_EQ(outcome.stage, FormsJobStage::kDone);
  EXPECT_EQ(outcome.spoolName, home_ + "record.spl");
  auto runs = Runs();
  ASSERT_EQ(runs.size(), 1u);
  // Five arguments instead of six: the override replaces "-l" and the log path, and the spool path
  // replaces the default spool name.
  EXPECT_EQ(runs[0].argv, (std::vector<std::string>{engine_, "-z1", "-l" + home_ + "record.log",
                                                    home_ + "testjob.def", home_ + "record.spl"}));
  EXPECT_EQ(runs[0].spool, "Reference:R\n");
  // The default spool name is never created when spoolPath is set.
  EXPECT_FALSE(HomeFileExists("testjob.31420.spl"));
}

}  // namespace
