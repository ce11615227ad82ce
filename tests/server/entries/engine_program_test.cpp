// The engine's rules beyond the walks: who may cancel, queries and
// reminders, the actions that run on the way, the failures of a program
// and of a move's mail, the notify mail, the audit and usage count of
// each answer, and default_route.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "server/entries/engine_results.h"
#include "server/entries/entry_fields.h"
#include "server/entries/entry_state.h"
#include "server/entries/state_mail.h"
#include "server/model/authentry.h"
#include "server/rules/rules_options.h"
#include "server/store/odbc_entries.h"
#include "server/users/users.h"
#include "tests/peers/formsengine/records.h"
#include "tests/server/entries/engine_fixture.h"
#include "tests/support/spool_text.h"
#include "tests/support/store_db.h"

namespace {

using Rows = std::vector<std::pair<int, int>>;
using Texts = std::vector<std::string>;

class EngineProgram : public EngineTest {};

TEST_P(EngineProgram, OnlyAdministratorsAndLevelThreeCancel) {
  struct Case {
    uint32_t uid;
    int result;
    int32_t state;
    Texts runs;
  } cases[] = {
      {kAlice, -27, 1, {}},  // level 2, her own entry
      {kVera, 0, 2048, {"authfail"}},
      {kAdmin, 0, 2048, {"authfail"}},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.uid);
    std::string reference = "CANCEL" + std::to_string(++n);
    AddEntry(reference, "Approval");
    NewRuns();
    ClearCounted();
    EXPECT_EQ(SetEntryState(reference.c_str(), nullptr, c.uid, 5, 0), c.result);
    EXPECT_EQ(StateOf(reference), c.state);
    // The answer is written before the program runs, so a refused cancel
    // stays on record.
    Rows rows = {{1, 6}, {1, 4}};
    if (c.result == 0) rows.push_back({2048, 4});
    EXPECT_EQ(History(reference), rows);
    EXPECT_EQ(NewRuns(), c.runs);
    EXPECT_EQ(Counted(), c.result == 0 ? std::vector<uint32_t>{c.uid} : std::vector<uint32_t>{});
  }
  EXPECT_NE(Log().find("User tried to cancel CANCEL1 but does not have sufficient priviledge"),
            std::string::npos);
}

TEST_P(EngineProgram, AQueryIsNeitherCountedNorMailedButReminded) {
  AddEntry("Q", "Approval");
  NewRuns();
  EXPECT_EQ(SetEntryState("Q", nullptr, kAlice, 3, 0), 0);
  EXPECT_EQ(StateOf("Q"), 4097);
  EXPECT_EQ(Counted(), std::vector<uint32_t>{});
  EXPECT_EQ(NewRuns(), Texts{});
  AuthEntry found;
  AuthEntry *entry = ODBCFindCurrentAuthEntry("Q", &found);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(SendReminderMail(entry, nullptr), 0);
  EXPECT_EQ(NewRuns(), Texts{"authmail alice@example.invalid"});
}

// Reminders reach every known member whatever their mail time, which a
// move respects.
TEST_P(EngineProgram, MailTimesHoldForMovesNotForReminders) {
  AddEntry("MT", "Desk");
  NewRuns();
  EXPECT_EQ(SetEntryState("MT", nullptr, kAlice, 2, 0), 0);
  EXPECT_EQ(NewRuns(), (Texts{"authmail bob@example.invalid", "authmail olga@example.invalid"}));
  AuthEntry found;
  AuthEntry *entry = ODBCFindCurrentAuthEntry("MT", &found);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(SendReminderMail(entry, nullptr), 0);
  EXPECT_EQ(NewRuns(), (Texts{"authmail bob@example.invalid", "authmail dora@example.invalid",
                              "authmail olga@example.invalid"}));
  EXPECT_EQ(OutstandingAsked(), Texts{"\\Desk"});  // the move's only

  // A group member's failed mail fails neither the move nor the reminder.
  AddEntry("MTF", "Desk");
  SetControl("[authmail]\nexit=3\n");
  EXPECT_EQ(SetEntryState("MTF", nullptr, kAlice, 2, 0), 0);
  EXPECT_EQ(StateOf("MTF"), 3);
  entry = ODBCFindCurrentAuthEntry("MTF", &found);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(SendReminderMail(entry, nullptr), 0);
  EXPECT_NE(Log().find("Error sending reminder mail to user bob in group Desk"), std::string::npos);
}

// A group member who is no user (ghost, in Managers) is not mailed at a
// move to the group: no mail is tried for them, so none fails and the
// spool of the last member's mail is the one left.
TEST_P(EngineProgram, AGroupMemberWhoIsNoUserIsNotMailedAtAMove) {
  AddEntry("GM", "Computed");
  NewRuns();
  SetControl("[action]\ntext=Group\n");
  EXPECT_EQ(SetEntryState("GM", nullptr, kAlice, 3, 0), 0) << Log();
  EXPECT_EQ(RouteOf("GM"), "Group");
  EXPECT_EQ(NewRuns(),
            (Texts{"action", "authmail bob@example.invalid", "authmail carol@example.invalid"}));
  EXPECT_EQ(Log().find("Unable to send email about state change"), std::string::npos)
      << "a mail was tried for ghost:\n"
      << Log();
  EXPECT_NE(HomeFile("authmail.31420.spl").find("Recipient Email:carol@example.invalid\n"),
            std::string::npos);
}

TEST_P(EngineProgram, ASingleRecipientsFailedMailStopsTheMove) {
  AddEntry("MF", "Approval");
  SetControl("[authmail]\nexit=3\n");
  EXPECT_EQ(SetEntryState("MF", nullptr, kAlice, 1, 0), -42);
  EXPECT_EQ(StateOf("MF"), 1);
  EXPECT_EQ(History("MF"), (Rows{{1, 6}, {1, 1}}));
  EXPECT_NE(Log().find("Unable to send email about state change, change failed"),
            std::string::npos);

  // A group that does not exist fails the move the same way.
  SetControl("");
  AddEntry("LOST", "Lost");
  EXPECT_EQ(SetEntryState("LOST", nullptr, kAlice, 1, 0), -47);
  EXPECT_EQ(StateOf("LOST"), 1);
  EXPECT_EQ(History("LOST"), (Rows{{1, 6}, {1, 1}}));
  EXPECT_NE(Log().find("SendGroupMailIfNeeded:Unable to find group Nowhere"), std::string::npos);
}

// SET actions run on the way and the program goes on whatever they give;
// a condition error or an unknown command ends it after them.
TEST_P(EngineProgram, ActionsOnTheWayAndFailuresOfTheProgram) {
  struct Case {
    const char *control;
    int32_t response;
    int result;
    int32_t state;
    const char *user3;
    Rows rows;  // after the add and the answer
  } cases[] = {
      {"[action]\ntext=third\n", 1, 0, 2, "third", {{1, 7}, {1, 7}, {2, 7}}},
      {"[action]\nexit=0\n", 1, 0, 2, "", {{1, 7}, {2, 7}}},  // no value: user 3 is left alone
      {"[action]\ntext=third\n", 2, -24, 1, "third", {{1, 7}, {1, 7}}},
      {"[action]\ntext=third\n", 3, -25, 1, "third", {{1, 7}, {1, 7}}},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.control) + " " + std::to_string(c.response));
    std::string reference = "F" + std::to_string(++n);
    AddEntry(reference, "Fields");
    NewRuns();
    SetControl(c.control);
    EXPECT_EQ(SetEntryState(reference.c_str(), nullptr, kAlice, c.response, 0), c.result) << Log();
    EXPECT_EQ(StateOf(reference), c.state);
    EXPECT_EQ(ColumnOf(reference, "user3"), c.user3);
    EXPECT_EQ(ColumnOf(reference, "user2"), "second");
    Rows rows = {{1, 6}, {1, c.response}};
    rows.insert(rows.end(), c.rows.begin(), c.rows.end());
    EXPECT_EQ(History(reference), rows);
    // dora's mail time is daily: no mail at the move. The one run is the
    // computed value.
    EXPECT_EQ(NewRuns(), Texts{"action"});
  }
  EXPECT_NE(Log().find("ExecuteRoute:Invalid command in action 4"), std::string::npos);
}

TEST_P(EngineProgram, TextsForAFieldAreBoundedToIt) {
  AddEntry("LONG", "Approval");
  AuthEntry found;
  AuthEntry *entry = ODBCFindCurrentAuthEntry("LONG", &found);
  ASSERT_NE(entry, nullptr);
  std::string fits(255, 'f');
  std::string over(256, 'o');
  EXPECT_EQ(SetEntryUserData(entry, 3, over.c_str()), kEngineNotFound);
  EXPECT_EQ(SetEntryComment(entry, over.c_str()), kEngineNotFound);
  EXPECT_EQ(SetEntryUserData(entry, 0, "x"), kEngineBadArgument);
  EXPECT_EQ(SetEntryUserData(entry, 9, "x"), kEngineBadArgument);
  EXPECT_EQ(SetEntryComment(entry, nullptr), kEngineBadArgument);
  EXPECT_EQ(History("LONG").size(), 1u);
  EXPECT_NE(Log().find("Cannot set user data to " + over + " as thats too long"),
            std::string::npos);
  EXPECT_NE(Log().find("Cannot set comment to " + over + " as thats too long"), std::string::npos);

  EXPECT_EQ(SetEntryUserData(entry, 8, fits.c_str()), 0);
  EXPECT_EQ(SetEntryComment(entry, "noted"), 0);
  EXPECT_EQ(ColumnOf("LONG", "user8"), fits);
  EXPECT_EQ(ColumnOf("LONG", "comment"), "noted");
  EXPECT_EQ(History("LONG"), (Rows{{1, 6}, {1, 7}, {1, 8}}));

  // A write that fails is offset by 10.
  ASSERT_TRUE(db().Exec("DELETE FROM QUORV WHERE reference = 'LONG'"));
  EXPECT_EQ(SetEntryComment(entry, "lost"), -11);
}

// Each answer is recorded as its action and audited with its wording and
// the code of its response; moves are counted for the one who acts.
TEST_P(EngineProgram, EachResponseIsRecordedAuditedAndCounted) {
  struct Case {
    int32_t response;
    int action;
    const char *wording;
    int32_t state;
    long long code;
  } cases[] = {
      {1, 1, "Change state (Accept)", 2, 3001},
      {2, 2, "Change state (Reject)", 2048, 3004},
      {3, 3, "Change state (Query)", 4097, 3003},
      {5, 4, "Change state (Cancel)", 2048, 3006},
      {7, 5, "Change state (Accept with change)", 1, 3002},  // nothing matches at 1
      {9, 0, "Change state (Unknown)", 1, 103},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.wording);
    std::string reference = "R" + std::to_string(++n);
    AddAuditedEntry(reference, "Approval");
    ClearAudits();
    ClearCounted();
    EXPECT_EQ(SetEntryState(reference.c_str(), nullptr, kAdmin, c.response, 0), 0);
    EXPECT_EQ(StateOf(reference), c.state);
    ASSERT_GE(History(reference).size(), 2u);
    EXPECT_EQ(History(reference)[1], std::make_pair(1, c.action));
    EXPECT_EQ(ColumnOf(reference, "changeNeeded"), c.response == 7 ? "1" : "0");
    std::vector<AuditCall> audits = Audits();
    ASSERT_EQ(audits.size(), 1u);
    const AuditCall &a = audits[0];
    EXPECT_EQ(a.reference, reference);
    EXPECT_EQ(a.wording, c.wording);
    EXPECT_EQ(a.routeBefore, "Approval");
    EXPECT_EQ(a.stateBefore, 1);
    EXPECT_EQ(a.routeAfter, "Approval");
    EXPECT_EQ(a.stateAfter, c.state);
    EXPECT_EQ(a.code, c.code);
    bool moved = c.state != 1 && c.state != 4097;
    EXPECT_EQ(Counted(), moved ? std::vector<uint32_t>{kAdmin} : std::vector<uint32_t>{});
  }
  EXPECT_NE(
      Log().find(
          "ExecuteRouteStateProgram:Went beyond end of program list for state 1 on route Approval"),
      std::string::npos);
}

// The auto-accept answers audit themselves, innermost first; the outer
// answer's audit sees the entry where the chain left it.
TEST_P(EngineProgram, AnAutoAcceptChainIsAuditedStepByStep) {
  AddAuditedEntry("CH", "Chain");
  ClearAudits();
  ASSERT_EQ(SetEntryState("CH", nullptr, kAlice, 1, 0), 0);
  std::vector<std::pair<int32_t, int32_t>> moves;
  for (const AuditCall &a : Audits()) moves.emplace_back(a.stateBefore, a.stateAfter);
  EXPECT_EQ(moves, (std::vector<std::pair<int32_t, int32_t>>{{3, 4}, {2, 4}, {1, 4}}));
  EXPECT_EQ(Counted(), (std::vector<uint32_t>{kAlice, kAlice, kAlice}));
  EXPECT_EQ(ColumnOf("CH", "comment"), "checked");
}

TEST_P(EngineProgram, NotifyMailsTheRecipientOfTheAnsweredState) {
  AddEntry("N1", "Approval");
  NewRuns();
  EXPECT_EQ(SetEntryState("N1", nullptr, kAlice, 1, 1), 0);
  EXPECT_EQ(NewRuns(), (Texts{"authmail bob@example.invalid", "notifymail alice@example.invalid"}));
  std::vector<formsengine::RecordedRun> runs = Runs();
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(runs.back().spool, "Reference:N1\nRecipient Email:alice@example.invalid\nResponse:1\n");

  // The notify mail's failure is the result, though the move is made.
  SetControl("[notifymail]\nexit=2\n");
  EXPECT_EQ(SetEntryState("N1", nullptr, kBob, 1, 1), -22);
  EXPECT_EQ(StateOf("N1"), 1024);

  // The recipient of an auto-accept state is never notified (its mail
  // time is never), so the failing notify job does not run.
  AuthEntry e;
  std::memset(&e, 0, sizeof e);
  std::memcpy(e.routeName, "Auto", 5);
  std::memcpy(e.reference, "N2", 3);
  ASSERT_EQ(ODBCAddNewAuthEntry(&e), 0);
  NewRuns();
  EXPECT_EQ(SetEntryState("N2", nullptr, kAdmin, 1, 1), 0);
  EXPECT_EQ(StateOf("N2"), 1024);
  EXPECT_EQ(NewRuns(), Texts{"authok"});
}

// A named recipient whose mail time is never is not notified of their own
// answer, though they have an address; one mailed only daily still is.
TEST_P(EngineProgram, NotifyMailRespectsARecipientWhoIsNeverMailed) {
  AddEntry("NV", "Notice");
  EXPECT_EQ(NewRuns(), Texts{});  // nell is not mailed about the new entry either
  // A notify job would fail the answer: it must not run at all.
  SetControl("[notifymail]\nexit=2\n");
  EXPECT_EQ(SetEntryState("NV", nullptr, kNell, 1, 1), 0);
  EXPECT_EQ(StateOf("NV"), 2);
  EXPECT_EQ(NewRuns(), Texts{});  // and dora, daily, is not mailed at the move

  SetControl("");
  EXPECT_EQ(SetEntryState("NV", nullptr, kDora, 1, 1), 0);
  EXPECT_EQ(StateOf("NV"), 1024);
  EXPECT_EQ(NewRuns(), (Texts{"authok", "notifymail dora@example.invalid"}));
  EXPECT_EQ(History("NV"), (Rows{{1, 6}, {1, 1}, {2, 1}, {2, 1}, {1024, 1}}));
}

// Every spool of one answer names the user whose request it is: the mail
// after auto-accept states answered within it, a computed value's action
// spool, the mail of a rule's route change, each history row of the
// completed form, and the mail after an administrator answered as the
// user a name names (the audits name that user; the spools the caller).
// An auto-accept state that a rule's route change lands on is answered
// within the same request: its mail names the request's user too, not the
// user the entry is signed by (alice, also when the administrator answers
// as her or her session spells her name otherwise).
TEST_P(EngineProgram, EverySpoolOfAnAnswerNamesTheRequestsUser) {
  struct Case {
    const char *reference;
    const char *route;
    uint32_t uid;
    const char *recipientName;
    const char *requestUser;
    Texts jobs;
  } cases[] = {
      {"AB-CHAIN", "Chain", kAlice, nullptr, "alice", {"authmail carol@example.invalid"}},
      {"AB-COMP", "Computed", kAlice, nullptr, "Alice", {"action", "authmail bob@example.invalid"}},
      {"AB-MOVE", "Transfer", kAlice, nullptr, "alice", {"authmail alice@example.invalid"}},
      {"AB-DONE", "Group", kCarol, nullptr, "carol", {"authok"}},
      {"AB-AS",
       "Chain",
       kAdmin,
       "alice@example.invalid",
       "admin",
       {"authmail carol@example.invalid"}},
      {"AB-RELAY", "Relay", kAlice, nullptr, "Alice", {"authmail carol@example.invalid"}},
      {"AB-RELAY-AS",
       "Relay",
       kAdmin,
       "alice@example.invalid",
       "admin",
       {"authmail carol@example.invalid"}},
  };
  RulesOptions options = GetRulesOptions();
  options.useEmailForName = 1;
  SetRulesOptions(options);
  SetControl("[action]\ntext=2\n");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.reference);
    AddEntry(c.reference, c.route);
    NewRuns();
    size_t before = Runs().size();
    ASSERT_EQ(SetEntryState(c.reference, c.recipientName, c.uid, 1, 0, FindUserByUID(c.uid),
                            c.requestUser),
              0)
        << Log();
    EXPECT_EQ(NewRuns(), c.jobs);
    std::vector<formsengine::RecordedRun> runs = Runs();
    for (size_t i = before; i < runs.size(); i++) {
      Texts names = orvixtest::ActionedByOfEachEntry(runs[i].spool);
      EXPECT_FALSE(names.empty()) << runs[i].spool;
      EXPECT_EQ(names, Texts(names.size(), c.requestUser)) << runs[i].spool;
    }
  }
}

TEST_P(EngineProgram, ARouteChangeToAnUnknownRouteTakesTheDefaultRoute) {
  RulesOptions options = GetRulesOptions();
  options.defaultRoute = "approval";
  SetRulesOptions(options);
  AddEntry("DEF", "Transfer");
  NewRuns();
  EXPECT_EQ(SetEntryState("DEF", nullptr, kAlice, 2, 0), 0);
  EXPECT_EQ(RouteOf("DEF"), "Approval");
  EXPECT_EQ(StateOf("DEF"), 1);
  EXPECT_EQ(ColumnOf("DEF", "username"), "alice");
  EXPECT_EQ(History("DEF"), (Rows{{1, 6}, {1, 2}, {1, 9}}));
  EXPECT_EQ(NewRuns(), Texts{"authmail alice@example.invalid"});
  EXPECT_EQ(Counted(), std::vector<uint32_t>{});  // a route change is not counted
}

TEST_P(EngineProgram, AnEntryThatIsNotThereOrHasNoRecipient) {
  EXPECT_EQ(SetEntryState("MISSING", nullptr, kAdmin, 1, 0), kEngineNotFound);
  EXPECT_EQ(SetEntryState(nullptr, nullptr, kAdmin, 1, 0), kEngineNotFound);
  AddEntry("ORPHAN", "Approval");
  ASSERT_TRUE(db().Exec("UPDATE QUORV SET routeName = 'Retired' WHERE reference = 'ORPHAN'"));
  EXPECT_EQ(SetEntryState("ORPHAN", nullptr, kAdmin, 1, 0), kEngineNotPermitted);
  EXPECT_EQ(History("ORPHAN").size(), 1u);
  EXPECT_NE(Log().find("***SetEntryState:NULL curUserName***"), std::string::npos);
}

TEST_P(EngineProgram, DetailedDebuggingLogsEachStepOfAnAnswer) {
  RulesOptions options = GetRulesOptions();
  options.detailedDebugging = 1;
  SetRulesOptions(options);
  AddEntry("DBG", "Approval");
  ASSERT_EQ(SetEntryState("DBG", nullptr, kAlice, 1, 1), 0);
  const char *steps[] = {"SetEntryState:Entered",
                         "SetEntryState:done find reference",
                         "SetEntryState:curUserName=alice",
                         "SetEntryState:About to update entry in database",
                         "SetEntryState:Done update, about to execute route state program",
                         "SetEntryState:done execute route state program",
                         "SetEntryState:looking at notify user before quitting",
                         "SetEntryState:done notify user (result=0), about to return"};
  std::string log = Log();
  size_t at = 0;
  for (const char *step : steps) {
    size_t found = log.find(step, at);
    EXPECT_NE(found, std::string::npos) << step;
    if (found != std::string::npos) at = found;
  }
}

INSTANTIATE_TEST_SUITE_P(Dialects, EngineProgram, ::testing::ValuesIn(AvailableStoreDialects()),
                         DialectName);

}  // namespace
