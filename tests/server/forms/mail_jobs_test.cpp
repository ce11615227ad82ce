// The mail jobs that carry no entry: their spool bytes as the layouts give
// them, the engine's argument vector, how they judge the run, and what
// they do when the forms engine is not set up.
#include "server/forms/mail_jobs.h"

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "server/forms/forms_options.h"
#include "tests/server/forms/forms_fixture.h"

namespace {

// MailJobsTest adds nothing to FormsTest; it only gives these tests their own suite name while
// they share the fixture's options, home directory and records of engine runs and reports.
class MailJobsTest : public FormsTest {};

TEST_F(MailJobsTest, NotifyMailSpoolAndCommand) {
  // Puts the notify job's definition file into the home directory before the job runs.
  PutHomeFile("notifymail.def");
  // The reference, the recipient and the response number all go into the spool; the call returns 0
  // once the engine run has succeeded.
  EXPECT_EQ(SendNotifyMail("bob@example.com", "INV-7", 2), 0);
  auto runs = Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].job, "notifymail");
  EXPECT_EQ(runs[0].argv, JobArgv("notifymail"));
  // The fields come in the fixed order Reference, Recipient Email, Response, each ended by a
  // single LF, and the number is written in decimal.
  EXPECT_EQ(runs[0].spool, "Reference:INV-7\nRecipient Email:bob@example.com\nResponse:2\n");
  // A run that succeeds files no report.
  EXPECT_TRUE(Reports().empty());
}

TEST_F(MailJobsTest, InvalidMailSpool) {
  PutHomeFile("invalidmail.def");
  // The fourth argument is spooled as an InvalidFrom line after the same three lines a notify
  // spool has.
  EXPECT_EQ(SendInvalidMail("carol@example.com", "R1", 1, "mallory@example.com"), 0);
  auto runs = Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].argv, JobArgv("invalidmail"));
  EXPECT_EQ(runs[0].spool,
            "Reference:R1\nRecipient "
            "Email:carol@example.com\nResponse:1\nInvalidFrom:mallory@example.com\n");
}

TEST_F(MailJobsTest, StoreMailSpoolKeepsTheBodyAndFlattensHeadLines) {
  PutHomeFile("storemail.def");
  // A client's subject with a line break cannot add a To line of its own.
  EXPECT_EQ(StoreMail("R2", "a@x.org", "b@x.org", "Hi\r\nTo:evil@x.org", "line 1\r\nline 2\n\fend"),
            0);
  auto runs = Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].argv, JobArgv("storemail"));
  // Head values lose their CR and LF, so the subject's break vanishes and its To text stays inside
  // the Subject line. A form feed then ends the head, and the body keeps its CR LF, LF and form
  // feed as given, with one LF added at the very end.
  EXPECT_EQ(runs[0].spool,
            "Reference:R2\nFrom:a@x.org\nTo:b@x.org\nSubject:HiTo:evil@x.org\n\fline 1\r\nline "
            "2\n\fend\n");
}

TEST_F(MailJobsTest, AdministratorMailSpool) {
  // Setting the administrator address and calling Apply makes it visible to the job; without an
  // address the job fails with -22, as ArgumentChecks shows.
  options_.administrator = "admin@example.com";
  Apply();
  // The body is empty, so the spool holds only the To and Subject lines, the form-feed separator
  // and a closing LF.
  EXPECT_EQ(SendAdministratorEmail("Disk full", ""), 0);
  auto runs = Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].argv, JobArgv("adminmail"));
  EXPECT_EQ(runs[0].spool, "To:admin@example.com\nSubject:Disk full\n\f\n");
}

TEST_F(MailJobsTest, ArgumentChecks) {
  // Only the invalid-mail definition is present here.
  PutHomeFile("invalidmail.def");
  // A null or empty recipient, or the auto-accept marker, leaves the notify job with no one to
  // mail: it returns 0 and starts nothing.
  EXPECT_EQ(SendNotifyMail(nullptr, "R", 1), 0);
  EXPECT_EQ(SendNotifyMail("", "R", 1), 0);
  EXPECT_EQ(SendNotifyMail("##autoaccept##", "R", 1), 0);
  // A missing or empty reference is an error for the notify job: -21.
  EXPECT_EQ(SendNotifyMail("a@b", nullptr, 1), -21);
  EXPECT_EQ(SendNotifyMail("a@b", "", 1), -21);
  EXPECT_EQ(SendInvalidMail("##AUTOACCEPT##", "R", 1, "x"), 0);
  // Unlike the notify job, the invalid-mail job treats an empty recipient as an error, -21, and
  // only the marker returns 0; the marker is matched here in upper case, where the notify job
  // above used lower case.
  EXPECT_EQ(SendInvalidMail("", "R", 1, "x"), -21);
  EXPECT_EQ(SendInvalidMail("a@b", "", 1, "x"), -21);
  EXPECT_EQ(SendInvalidMail("a@b", "R", 1, nullptr), -21);
  // StoreMail and the administrator job report a null argument as -1 instead.
  EXPECT_EQ(StoreMail("R", "f", "t", "s", nullptr), -1);
  EXPECT_EQ(StoreMail(nullptr, "f", "t", "s", "b"), -1);
  EXPECT_EQ(SendAdministratorEmail(nullptr, "b"), -1);
  EXPECT_EQ(SendAdministratorEmail("s", "b"), -22);  // no administrator address
  // The missing administrator address is the only case in this test that files a report, and no
  // call in it starts the engine.
  EXPECT_EQ(Reports(), std::vector<std::string>{
                           "SendAdministratorEmail:No administrator email address setup"});
  EXPECT_TRUE(Runs().empty());
}

TEST_F(MailJobsTest, InvalidMailNeedsItsDefinitionFile) {
  // With no invalid-mail definition file the job returns 0 before it checks its arguments, so even
  // all-null arguments succeed with no run.
  EXPECT_EQ(SendInvalidMail("a@b", "R", 1, "x"), 0);
  EXPECT_EQ(SendInvalidMail(nullptr, nullptr, 1, nullptr), 0);
  EXPECT_TRUE(Runs().empty());
}

TEST_F(MailJobsTest, DefinitionFileIsFoundWithoutRegardToCase) {
  PutHomeFile("NotifyMail.DEF");
  EXPECT_EQ(SendNotifyMail("a@b", "R", 1), 0);
  auto runs = Runs();
  ASSERT_EQ(runs.size(), 1u);
  // argv[4] holds the definition file's path as it is named on disk, letter case included,
  // although the job looks for it without regard to case.
  EXPECT_EQ(runs[0].argv[4], home_ + "NotifyMail.DEF");
}

// Without a forms-engine location mail is off: nothing runs and the jobs
// succeed, so that nothing that mails is blocked by it.
TEST_F(MailJobsTest, NoFormsEngineMeansMailOff) {
  options_.formsEngineLocation.clear();
  options_.administrator = "admin@example.com";
  Apply();
  PutHomeFile("invalidmail.def");
  EXPECT_EQ(SendNotifyMail("a@b", "R", 1), 0);
  EXPECT_EQ(SendInvalidMail("a@b", "R", 1, "x"), 0);
  EXPECT_EQ(StoreMail("R", "f", "t", "s", "b"), 0);
  EXPECT_EQ(SendAdministratorEmail("s", "b"), 0);
  EXPECT_TRUE(Runs().empty());
  // No notify spool is left in the home directory either, so the check for mail being off comes
  // before the spool file is created.
  EXPECT_FALSE(HomeFileExists("notifymail.31420.spl"));
  EXPECT_TRUE(Reports().empty());
}

TEST_F(MailJobsTest, StartUpLineSaysMailIsOffOnlyWithoutLocation) {
  // With the fixture's default engine location, the start-up line says nothing about mail being
  // off.
  ReportFormsEngineSetting();
  EXPECT_EQ(Log().find("mail is off"), std::string::npos);
  options_.formsEngineLocation.clear();
  Apply();
  ReportFormsEngineSetting();
  EXPECT_NE(Log().find("No Plendra location set: mail is off"), std::string::npos);
}

// One row of the failure table: a label for the trace, a call that runs one job with fixed
// arguments, the return value it should give and the single report it should add.
struct FailedRunCase {
  const char *name;
  // The capture-free lambdas in the table convert to this plain function pointer.
  int (*job)();
  int expected;
  const char *report;
};

TEST_F(MailJobsTest, FailedEngineRunsAreReported) {
  options_.administrator = "admin@example.com";
  Apply();
  PutHomeFile("invalidmail.def");
  // The control text makes the engine exit with status 3 for each of the four jobs below, so each
  // one starts the engine and then sees the run fail.
  SetControl("[*]\nexit=3\n");
  // The notify and invalid-mail jobs give -22 for a failed run, while the store and administrator
  // jobs give -21.
  const FailedRunCase cases[] = {
      {"notify", [] { return SendNotifyMail("a@b", "R", 1); }, -22,
       "Error running plendra to send notify mail out"},
      {"invalid", [] { return SendInvalidMail("a@b", "R", 1, "x"); }, -22,
       "Error running plendra to send invalid mail warning out"},
      {"store", [] { return StoreMail("R", "f", "t", "s", "b"); }, -21,
       "Error running plendra to store email"},
      {"admin", [] { return SendAdministratorEmail("s", "b"); }, -21,
       "Error running plendra to send administrator email"},
  };
  for (const FailedRunCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Counting the reports before each call checks that each failing job adds exactly one report
    // of its own, whatever the list held before.
    size_t before = Reports().size();
    EXPECT_EQ(c.job(), c.expected);
    ASSERT_EQ(Reports().size(), before + 1);
    EXPECT_EQ(Reports().back(), c.report);
  }
  // Each of the four jobs still ran the engine once: the failure came from the exit status, not
  // from starting the engine.
  EXPECT_EQ(Runs().size(), 4u);
}

TEST_F(MailJobsTest, EngineThatCannotBeStartedFailsTheJob) {
  // No file exists at this location, so the engine cannot be started; the notify job gives -22, as
  // it does for a failed exit, and the log records it.
  options_.formsEngineLocation = root_ + "/no such engine";
  Apply();
  EXPECT_EQ(SendNotifyMail("a@b", "R", 1), -22);
  EXPECT_NE(Log().find("not started"), std::string::npos);
}

TEST_F(MailJobsTest, SpoolThatCannotBeCreated) {
  // This home directory does not exist, so every attempt to create a spool fails.
  options_.homeDir = root_ + "/missing folder/";
  options_.administrator = "admin@example.com";
  Apply();
  // The notify job gives -21 here, while the store and administrator jobs give -20 for the same
  // failure.
  EXPECT_EQ(SendNotifyMail("a@b", "R", 1), -21);
  EXPECT_EQ(StoreMail("R", "f", "t", "s", "b"), -20);
  EXPECT_EQ(SendAdministratorEmail("s", "b"), -20);
  // Each of the three jobs files one report; the first names the full spool path the notify job
  // tried to create.
  ASSERT_EQ(Reports().size(), 3u);
  EXPECT_EQ(Reports()[0],
            "Unable to create mail file " + root_ + "/missing folder/notifymail.31420.spl");
  EXPECT_TRUE(Runs().empty());
}

// A spool name planted as a link is not written through.
TEST_F(MailJobsTest, SpoolIsNeverWrittenThroughALink) {
  std::string target = root_ + "/elsewhere";
  // A symbolic link already sits at the notify spool's path and points at a file that does not
  // exist.
  ASSERT_EQ(symlink(target.c_str(), (home_ + "notifymail.31420.spl").c_str()), 0);
  EXPECT_EQ(SendNotifyMail("a@b", "R", 1), -21);
  // The job fails with -21 and the link's target still does not exist, so the spool was not
  // created by following the link.
  EXPECT_FALSE(std::ifstream(target).good());
}

}  // namespace
