// Faults the engine mends, one test each: auto-accept loops, GOTO STATE and
// CHANGE ROUTE values that name nothing, answers to refused entries, the
// "outstanding" mail time, a move's two rows, users that are gone, and
// answers by name.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "server/entries/engine_results.h"
#include "server/entries/entry_state.h"
#include "server/entries/state_change.h"
#include "server/model/authentry.h"
#include "server/rules/rules_options.h"
#include "server/store/auth_file_server.h"
#include "server/store/odbc_entries.h"
#include "tests/peers/authfileserver/standin.h"
#include "tests/server/entries/engine_fixture.h"
#include "tests/support/store_db.h"

namespace {

using Rows = std::vector<std::pair<int, int>>;

class EngineMends : public EngineTest {
 protected:
  // The next work-list look-up the auth file server stand-in receives
  // breaks off before its answer.
  void FailNextFind() {
    int finds = 0;
    for (const authfileserver::Request &r : authFileServer_.Requests())
      if (r.command == AFSFindFirstUser) ++finds;
    authFileServer_.SetFault(AFSFindFirstUser, finds + 1, authfileserver::Fault::kCloseBeforeReply);
  }
  size_t CountInLog(const std::string &text) {
    std::string log = Log();
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
};

TEST_P(EngineMends, AutoAcceptStatesThatLeadBackIntoThemselvesStopAtTheLimit) {
  AddAuditedEntry("LOOP", "Loop");
  EXPECT_EQ(SetEntryState("LOOP", nullptr, kAlice, 1, 0), 0) << Log();
  EXPECT_EQ(CountInLog(
                "SetEntryState:Auto-accept of LOOP nested more than 64 deep, it stays where it is"),
            1u);
  // Alice's answer and move, then a response row and a move row for each
  // auto-accept answer up to the limit; the entry waits in the state.
  EXPECT_EQ(History("LOOP").size(), 1u + 2u * kAutoAcceptNestingLimit);
  // Each answer is audited when it has finished, so the innermost
  // auto-accept answer comes first and alice's, which began the chain, last.
  std::vector<AuditCall> audits = Audits();
  ASSERT_EQ(audits.size(), static_cast<size_t>(kAutoAcceptNestingLimit));
  for (size_t i = 0; i + 1 < audits.size(); ++i) EXPECT_EQ(audits[i].stateBefore, 2) << i;
  EXPECT_EQ(audits.back().stateBefore, 1);
  EXPECT_EQ(StateOf("LOOP"), 2);
  // Nothing is left nested: the next answer is served at the top again.
  EXPECT_EQ(SetEntryState("LOOP", nullptr, kAdmin, 1, 0), 0);
  EXPECT_EQ(History("LOOP").size(), 1u + 4u * kAutoAcceptNestingLimit);
}

TEST_P(EngineMends, GotoStateMovesOnlyToAStateOfTheRouteOrAFinishingState) {
  struct Case {
    const char *control;  // the stand-in's answer to `plendra -target`
    int32_t response;
    int result;
    int32_t state;
  } cases[] = {
      {"[action]\ntext=Error: document is locked\n", 1, -26, 1},
      {"[action]\ntext=9\n", 1, -26, 1},
      {"[action]\ntext=5120\n", 1, -26, 1},  // 1024 with the query flag
      {"[action]\ntext=\n", 1, -26, 1},
      {"[action]\nexit=0\n", 1, -26, 1},  // no result file: no value at all
      {"", 2, -26, 1},                    // the literal 7
      {"[action]\ntext=2\n", 1, 0, 2},
      {"[action]\ntext=4098\n", 1, 0, 4098},
      {"[action]\ntext=2048\n", 1, 0, 2048},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.control);
    std::string reference = "GOTO" + std::to_string(++n);
    AddEntry(reference, "Computed");
    SetControl(c.control);
    EXPECT_EQ(SetEntryState(reference.c_str(), nullptr, kAlice, c.response, 0), c.result) << Log();
    EXPECT_EQ(StateOf(reference), c.state);
    Rows rows = History(reference);
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows.size(), c.result == 0 ? 3u : 2u);  // the response stays written
  }
  EXPECT_NE(Log().find("ExecuteRouteStateProgram:GOTO STATE Error: document is locked is not a "
                       "state of route Computed"),
            std::string::npos);
  EXPECT_NE(
      Log().find("ExecuteRouteStateProgram:No value for action 0 on state 1 of route Computed"),
      std::string::npos);
}

TEST_P(EngineMends, ChangeRouteWithoutAValueKeepsTheRoute) {
  AddEntry("CR1", "Computed");
  SetControl("[action]\nexit=0\n");
  EXPECT_EQ(SetEntryState("CR1", nullptr, kAlice, 3, 0), -26);
  EXPECT_EQ(RouteOf("CR1"), "Computed");
  SetControl("[action]\ntext=Group\n");
  EXPECT_EQ(SetEntryState("CR1", nullptr, kAlice, 3, 0), 0);
  EXPECT_EQ(RouteOf("CR1"), "Group");
}

TEST_P(EngineMends, ARefusedEntryTakesNoAnswerAndNothingIsWritten) {
  AddEntry("NO", "Approval");
  ASSERT_EQ(SetEntryState("NO", nullptr, kAlice, 2, 0), 0);
  ASSERT_EQ(StateOf("NO"), 2048);
  NewRuns();
  Rows before = History("NO");
  for (uint32_t uid : {kBob, kAdmin}) {
    EXPECT_EQ(SetEntryState("NO", nullptr, uid, 1, 0), kEngineCompleted);
    EXPECT_EQ(SetEntryState("NO", nullptr, uid, 5, 1), kEngineCompleted);
  }
  EXPECT_EQ(History("NO"), before);
  EXPECT_EQ(ColumnOf("NO", "username"), "alice");
  EXPECT_EQ(ColumnOf("NO", "action"), "2");
  EXPECT_EQ(NewRuns(), std::vector<std::string>{});
  EXPECT_NE(Log().find("Cannot alter state of NO as it is at the failed state"), std::string::npos);
}

// olga is mailed only when she has no other work; the look-up is about the
// state the entry moves to, whose recipient she is.
TEST_P(EngineMends, OutstandingAsksAboutTheRecipientOfTheNewState) {
  enum WorkList { kFree, kBusy, kFindFails, kNoServer };
  struct Case {
    WorkList workList;
    std::vector<std::string> runs;
  } cases[] = {
      {kFree, {"authmail olga@example.invalid"}},
      {kBusy, {}},
      {kFindFails, {}},
      {kNoServer, {}},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(n);
    std::string reference = "OUT" + std::to_string(++n);
    AddEntry(reference, "Desk");
    NewRuns();
    if (c.workList == kBusy) authFileServer_.AddRecord("olga", WorkListEntry("OTHER"));
    if (c.workList == kFindFails) FailNextFind();
    NameAuthFileServer(c.workList != kNoServer);
    ClearOutstandingAsked();
    EXPECT_EQ(SetEntryState(reference.c_str(), nullptr, kAlice, 1, 0), 0);
    EXPECT_EQ(StateOf(reference), 2);
    EXPECT_EQ(NewRuns(), c.runs);
    EXPECT_EQ(OutstandingAsked(), c.workList != kNoServer ? std::vector<std::string>{"olga"}
                                                          : std::vector<std::string>{});
  }

  // In a group only the outstanding member is asked about, by the group's
  // state; the daily member is not mailed.
  NameAuthFileServer(true);
  ClearOutstandingAsked();
  AddEntry("OUTG", "Desk");
  NewRuns();
  EXPECT_EQ(SetEntryState("OUTG", nullptr, kAlice, 2, 0), 0);
  EXPECT_EQ(NewRuns(), (std::vector<std::string>{"authmail bob@example.invalid",
                                                 "authmail olga@example.invalid"}));
  EXPECT_EQ(OutstandingAsked(), std::vector<std::string>{"\\Desk"});
}

// A write that fails between the current row and its history row (a
// history insert refused, or the connection lost) keeps neither.
TEST_P(EngineMends, AWriteStoresTheEntryAndItsHistoryRowTogetherOrNeither) {
  struct Case {
    const char *when;  // the history rows that fail
    int result;
    int32_t state;
    const char *action;
    Rows history;
  } cases[] = {
      // The move to 2: the answer stays written, the move is not.
      {"NEW.stateNumber = 2", -43, 1, "1", {{1, 6}, {1, 1}}},
      // The answer itself: nothing is written.
      {"NEW.stateNumber = 1 AND NEW.action = 1", -2, 1, "6", {{1, 6}}},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.when);
    std::string reference = "TX" + std::to_string(++n);
    AddEntry(reference, "Approval");
    if (db().isPostgres()) {
      // The connection dies inside the history insert, after the update.
      ASSERT_TRUE(db().Exec(
          "CREATE OR REPLACE FUNCTION lose_connection() RETURNS trigger LANGUAGE plpgsql AS $$ "
          "BEGIN PERFORM pg_terminate_backend(pg_backend_pid()); RETURN NEW; END $$"))
          << db().lastError();
      ASSERT_TRUE(db().Exec(
          std::string("CREATE TRIGGER refuse BEFORE INSERT ON AUTHHIST FOR EACH ROW WHEN (") +
          c.when + ") EXECUTE PROCEDURE lose_connection()"))
          << db().lastError();
    } else {
      ASSERT_TRUE(db().Exec(std::string("CREATE TRIGGER refuse BEFORE INSERT ON AUTHHIST WHEN ") +
                            c.when + " BEGIN SELECT RAISE(ABORT, 'history refused'); END"))
          << db().lastError();
    }
    EXPECT_EQ(SetEntryState(reference.c_str(), nullptr, kAlice, 1, 0), c.result) << Log();
    EXPECT_NE(Log().find(db().isPostgres() ? "terminating connection" : "history refused"),
              std::string::npos);
    EXPECT_EQ(StateOf(reference), c.state);
    EXPECT_EQ(ColumnOf(reference, "action"), c.action);
    EXPECT_EQ(History(reference), c.history);
    EXPECT_EQ(Counted(), std::vector<uint32_t>{});

    // The store is whole again for the next request.
    ASSERT_TRUE(
        db().Exec(db().isPostgres() ? "DROP TRIGGER refuse ON AUTHHIST" : "DROP TRIGGER refuse"));
    EXPECT_EQ(SetEntryState(reference.c_str(), nullptr, kAlice, 1, 0), 0) << Log();
    EXPECT_EQ(StateOf(reference), 2);
    ClearCounted();
  }
}

TEST_P(EngineMends, AUserWhoIsGoneSignsWithAnEmptyName) {
  // An auto-accept first state answered for an adder who is no longer a user.
  AddEntry("GONE1", "Auto", "", kGone);
  EXPECT_EQ(StateOf("GONE1"), 1024);
  EXPECT_EQ(ColumnOf("GONE1", "username"), "");
  EXPECT_EQ(History("GONE1"), (Rows{{1, 6}, {1, 1}, {1024, 1}}));

  // A route change by someone who is gone.
  AddEntry("GONE2", "Transfer");
  AuthEntry *entry = ODBCFindCurrentAuthEntry("GONE2");
  ASSERT_NE(entry, nullptr);
  std::memcpy(entry->username, "stale name", 11);
  EXPECT_EQ(ChangeRoute(entry, "Approval", kGone, nullptr), 0);
  EXPECT_EQ(ColumnOf("GONE2", "username"), "");
  EXPECT_EQ(RouteOf("GONE2"), "Approval");

  // An answer by someone who is gone is refused, with a name for the log.
  EXPECT_EQ(SetEntryState("GONE2", nullptr, kGone, 1, 0), kEngineNotPermitted);
  EXPECT_NE(Log().find("Cannot alter state of GONE2 as Unknown does not have permission"),
            std::string::npos);
}

// With UseEmailForName, only an administrator answers as the user a name
// names; anyone else answers as themselves and the name must still be the
// recipient's address.
TEST_P(EngineMends, AnAnswerByNameActsAsThatUserOnlyForAnAdministrator) {
  struct Case {
    int useEmailForName;
    uint32_t caller;
    const char *name;
    int result;
    const char *username;  // stored with the answer
    std::vector<uint32_t> counted;
    std::vector<std::string> runs;
  } cases[] = {
      {1, kCarol, "alice@example.invalid", -7, "", {}, {"invalidmail alice@example.invalid"}},
      {1, kBob, "ALICE@example.invalid", -7, "", {}, {"invalidmail alice@example.invalid"}},
      {1, kAlice, "alice@example.invalid", 0, "alice", {kAlice}, {"authmail bob@example.invalid"}},
      {1, kAdmin, "alice@example.invalid", 0, "alice", {kAlice}, {"authmail bob@example.invalid"}},
      // The named bob may not answer for alice.
      {1, kAdmin, "bob@example.invalid", -7, "", {}, {"invalidmail alice@example.invalid"}},
      {0, kAdmin, "alice@example.invalid", 0, "admin", {kAdmin}, {"authmail bob@example.invalid"}},
      {0, kAdmin, "bob@example.invalid", -7, "", {}, {"invalidmail alice@example.invalid"}},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.useEmailForName) + " " + std::to_string(c.caller) + " " + c.name);
    RulesOptions options = GetRulesOptions();
    options.useEmailForName = c.useEmailForName;
    SetRulesOptions(options);
    std::string reference = "NAME" + std::to_string(++n);
    AddEntry(reference, "Approval");
    NewRuns();
    ClearCounted();
    EXPECT_EQ(SetEntryState(reference.c_str(), c.name, c.caller, 1, 0), c.result) << Log();
    EXPECT_EQ(ColumnOf(reference, "username"), c.username);
    EXPECT_EQ(StateOf(reference), c.result == 0 ? 2 : 1);
    EXPECT_EQ(Counted(), c.counted);
    EXPECT_EQ(NewRuns(), c.runs);
  }
}

INSTANTIATE_TEST_SUITE_P(Dialects, EngineMends, ::testing::ValuesIn(AvailableStoreDialects()),
                         DialectName);

}  // namespace
