// RUN PLENDRA and EXECUTE templates, and values the engine computes for
// rule actions, run through the stand-in from a home directory and an
// engine location full of blanks and shell characters.
#include "server/forms/rule_actions.h"

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "server/forms/forms_options.h"
#include "server/model/authentry.h"
#include "tests/server/forms/entry_fixture.h"
#include "tests/server/forms/forms_fixture.h"
#include "tests/support/spool_text.h"

namespace {

class RuleActionsTest : public EntryJobsTest {
 protected:
  void SetUp() override {
    EntryJobsTest::SetUp();
    if (HasFatalFailure()) return;
    entry_ = At(5);  // a recipient without address: these spools do not need one
    Put(entry_.comment, "spooled");
  }
  std::string Spool() const { return home_ + "authact.31420.spl"; }
  AuthEntry entry_;
};

TEST_F(RuleActionsTest, RunPlendraPutsTheSpoolNameWhereTheTemplateSays) {
  EXPECT_EQ(RunPlendraAction(&entry_, "a@b -d \"@@\" -x @@ '@@'", nullptr), 0);
  auto runs = Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].argv,
            (std::vector<std::string>{engine_, "a@b", "-d", Spool(), "-x", Spool(), Spool()}));
  EXPECT_NE(runs[0].spool.find("StateName:dave\n"), std::string::npos);
  EXPECT_NE(runs[0].spool.find("Comment:spooled\n"), std::string::npos);
  EXPECT_EQ(runs[0].spool.find("Recipient Email"), std::string::npos);
}

// The template is the administrator's command, run by the shell; only the
// values put into it are quoted.
TEST_F(RuleActionsTest, ExecuteRunsTheTemplateItself) {
  std::string out = root_ + "/executed";
  // The engine's path has a single quote of its own; written as the shell needs.
  std::string templ = ShellQuote(engine_) + " -e @@ && echo done > " + ShellQuote(out);
  EXPECT_EQ(RunExecuteAction(&entry_, templ.c_str(), nullptr), 0);
  auto runs = Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].argv, (std::vector<std::string>{engine_, "-e", Spool()}));
  EXPECT_EQ(ReadFileBytes(out), "done\n");
}

// Each action spool names the request's user: a RUN PLENDRA or EXECUTE
// template's as a computed value's.
TEST_F(RuleActionsTest, EachActionSpoolNamesTheRequestUser) {
  const std::string execute = ShellQuote(engine_) + " -e @@";
  SetControl("[action]\ntext=2\n");
  std::string value;
  EXPECT_EQ(RunPlendraAction(&entry_, "-p @@", "Carol"), 0);
  EXPECT_EQ(RunExecuteAction(&entry_, execute.c_str(), "admin"), 0);
  EXPECT_EQ(GetParamsValue("`plendra -x`", &entry_, "bob", &value), 0);
  auto runs = Runs();
  ASSERT_EQ(runs.size(), 3u);
  const char *named[] = {"Carol", "admin", "bob"};
  for (size_t i = 0; i < runs.size(); ++i)
    EXPECT_EQ(orvixtest::ActionedByOfEachEntry(runs[i].spool), std::vector<std::string>{named[i]})
        << runs[i].spool;
}

TEST_F(RuleActionsTest, TemplateResultsAndFailures) {
  SetControl("[*]\nexit=7\n");
  EXPECT_EQ(RunPlendraAction(&entry_, "@@", nullptr), 0);  // whatever the exit status
  EXPECT_EQ(RunPlendraAction(nullptr, "@@", nullptr), -1);
  EXPECT_EQ(RunExecuteAction(&entry_, nullptr, nullptr), -1);
  EXPECT_EQ(RunExecuteAction(&entry_, std::string(2048, 'x').c_str(), nullptr), -5);
  options_.homeDir = std::string(1020, 'h') + "/";
  Apply();
  EXPECT_EQ(RunPlendraAction(&entry_, "@@", nullptr), -2);
  options_.homeDir = root_ + "/no folder/";
  Apply();
  EXPECT_EQ(RunPlendraAction(&entry_, "@@", nullptr), -3);
  EXPECT_NE(Log().find("Unable to create spool file (" + root_ +
                       "/no folder/authact.31420.spl) for use with plendra"),
            std::string::npos);
  EXPECT_EQ(Runs().size(), 1u);
}

TEST_F(RuleActionsTest, ComputedValueIsTheFirstLineOfTheAnswer) {
  SetControl("[action]\ntext=value one\\r\\nsecond line\\n\n");
  std::string value = "unchanged";
  EXPECT_EQ(GetParamsValue("`plendra -x`", &entry_, nullptr, &value), 0);
  EXPECT_EQ(value, "value one");
  auto runs = Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].argv, (std::vector<std::string>{engine_, "-z1", "-x", Spool()}));
  EXPECT_NE(runs[0].spool.find("Comment:spooled\n"), std::string::npos);
  EXPECT_FALSE(HomeFileExists("authact.31420.spl.txt"));  // the answer is used once
  EXPECT_TRUE(HomeFileExists("authact.31420.spl"));

  SetControl("[action]\ntext=\n");
  EXPECT_EQ(GetParamsValue("`plendra -f \"a b\" c`", &entry_, nullptr, &value), 0);
  EXPECT_EQ(value, "");
  EXPECT_EQ(Runs().back().argv,
            (std::vector<std::string>{engine_, "-z1", "-f", "a b", "c", Spool()}));

  SetControl("[action]\ntext=" + std::string(300, 'v') + "\n");
  EXPECT_EQ(GetParamsValue("`plendra -x`", &entry_, nullptr, &value), 0);
  EXPECT_EQ(value, std::string(255, 'v'));
}

TEST_F(RuleActionsTest, OtherParametersAreTheirOwnValue) {
  for (const char *params :
       {"2", "", "`plendra`", "`plendra -x", "plendra -x`", "`Plendra -x`", "`execute -x`"}) {
    SCOPED_TRACE(params);
    std::string value;
    EXPECT_EQ(GetParamsValue(params, &entry_, nullptr, &value), 0);
    EXPECT_EQ(value, params);
  }
  EXPECT_TRUE(Runs().empty());
}

// A value the engine could not compute is no value: the action that
// needed it fails instead of taking an error text (or nothing) as data.
TEST_F(RuleActionsTest, FailedValueIsAFailure) {
  std::string value = "unchanged";
  EXPECT_EQ(GetParamsValue("`plendra -x`", &entry_, nullptr, &value), -5);  // no answer written
  EXPECT_NE(Log().find("GetParamsValue:Error reading in result"), std::string::npos);
  // An answer left from an earlier run is not taken.
  PutHomeFile("authact.31420.spl.txt", "stale\n");
  EXPECT_EQ(GetParamsValue("`plendra -x`", &entry_, nullptr, &value), -5);
  options_.engineTimeoutSeconds = 1;
  Apply();
  SetControl("[action]\nsleep=30000\ntext=late\n");
  EXPECT_EQ(GetParamsValue("`plendra -x`", &entry_, nullptr, &value), -4);
  options_.formsEngineLocation.clear();
  Apply();
  EXPECT_EQ(GetParamsValue("`plendra -x`", &entry_, nullptr, &value), -4);
  EXPECT_EQ(value, "unchanged");
  EXPECT_EQ(GetParamsValue(nullptr, &entry_, nullptr, &value), -1);
  EXPECT_EQ(GetParamsValue("x", nullptr, nullptr, &value), -1);
}

}  // namespace
