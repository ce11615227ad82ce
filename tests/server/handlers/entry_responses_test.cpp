// Responses (8002, 8015), reminders (8004), route changes (8011) and
// deletions (8014) over the wire: reply bytes, the database afterwards,
// the forms engine's runs, and who may do what.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/server/handlers/changing_fixture.h"
#include "tests/support/sqlite_locker.h"
#include "tests/support/store_db.h"

namespace {

using Strings = std::vector<std::string>;

// Builds the change requests on top of ChangingServer's Ask. 8002 sends the reference, then the
// response and notify words; 8011 sends the reference, a Counted route name and a version; 8014
// sends the reference alone. The announced length is always the reference's size, with the
// remaining items sent after it.
class ResponseTest : public ChangingServer {
 protected:
  // 8002: reference, response, notify.
  std::string Answer(const std::string &user, const std::string &reference, uint32_t response,
                     uint32_t notify = 0) {
    return Ask(user, 8002, static_cast<uint32_t>(reference.size()),
               reference + U(response) + U(notify));
  }
  // 8011: reference, route name, version.
  std::string Move(const std::string &user, const std::string &reference, const std::string &route,
                   uint32_t version = 1) {
    return Ask(user, 8011, static_cast<uint32_t>(reference.size()),
               reference + Counted(route) + U(version));
  }
  std::string Delete(const std::string &user, const std::string &reference) {
    return Ask(user, 8014, static_cast<uint32_t>(reference.size()), reference);
  }
  // Expected reply for a change: the logon check, the result under code 4 if negative and 2
  // otherwise, then {2, 0}. Done(-7) is Ok() + H(4, -7) + H(2, 0).
  static std::string Done(int32_t r) { return Ok() + H(r < 0 ? 4 : 2, r) + H(2, 0); }
};

// A client drives one entry from its add to 1024 and another to 2048, with
// every mail and form through the forms engine.
TEST_P(ResponseTest, EntriesGoFromTheirAddTo1024AndTo2048) {
  StartServer();
  // The final states run authok and authfail through the forms engine, as the runs checked below
  // show, so both form files are in the home before any answer.
  PutHomeFile("authok.def");
  PutHomeFile("authfail.def");
  ASSERT_EQ(Add(Entry("PO-1")), "PO-1");
  // alice answers state 1 with 1; the entry moves to state 2 and is assigned to bob.
  EXPECT_EQ(Answer("alice", "PO-1", 1), Done(0));
  EXPECT_EQ(IntOf("PO-1", "stateNumber"), 2);
  EXPECT_EQ(TextOf("PO-1", "assignedTo"), "bob");
  // bob's answer on the last state ends the entry at 1024, recorded under his name.
  EXPECT_EQ(Answer("bob", "PO-1", 1), Done(0));
  EXPECT_EQ(IntOf("PO-1", "stateNumber"), 1024);
  EXPECT_EQ(TextOf("PO-1", "username"), "bob");
  EXPECT_EQ(History("PO-1"), Strings({"1:6", "1:1", "2:1", "2:1", "1024:1"}));
  // NewRuns is also called alone elsewhere to drop earlier runs, so each check sees only the runs
  // since the previous call.
  EXPECT_EQ(NewRuns(),
            Strings({"authmail alice@example.invalid", "authmail bob@example.invalid", "authok"}));

  ASSERT_EQ(Add(Entry("PO-2")), "PO-2");
  // Response 2 ends the entry at 2048 with action 2, and runs authfail in place of authok.
  EXPECT_EQ(Answer("alice", "PO-2", 2), Done(0));
  EXPECT_EQ(IntOf("PO-2", "stateNumber"), 2048);
  EXPECT_EQ(IntOf("PO-2", "action"), 2);
  EXPECT_EQ(NewRuns(), Strings({"authmail alice@example.invalid", "authfail"}));
  EXPECT_NE(LastSpool("authfail").find("Reference:PO-2\n"), std::string::npos);
}

// What the engine refuses goes out as {4, r}, then {2, 0}.
TEST_P(ResponseTest, RefusedResponsesChangeNothing) {
  StartServer();
  // A 31-character reference is the longest stored; one character more must not match it.
  const std::string longest(31, 'X');
  ASSERT_EQ(Add(Entry("PO-3")), "PO-3");
  ASSERT_EQ(Add(Entry(longest)), longest);
  ASSERT_EQ(Add(Entry("PO-4")), "PO-4");
  // PO-4 is finished first, so the 2048 case below meets a finished entry.
  EXPECT_EQ(Answer("alice", "PO-4", 2), Done(0));  // to 2048
  // Drops the runs so far, so the last check sees only what the refusals ran: nothing.
  NewRuns();
  std::string before = Snapshot("PO-3");
  std::string beforeLongest = Snapshot(longest);
  struct Case {
    const char *what;
    const char *user;
    std::string reference;
    int32_t result;
  };
  const Case cases[] = {
      {"not the recipient", "carol", "PO-3", -7},
      {"no such entry", "alice", "PO-9", -2},
      {"a reference one character too long", "alice", longest + "Y", -2},
      {"an entry at 2048", "alice", "PO-4", -3},
  };
  // Each refusal answers response 1 and expects its own result code inside Done.
  for (const Case &c : cases) EXPECT_EQ(Answer(c.user, c.reference, 1), Done(c.result)) << c.what;
  EXPECT_EQ(Snapshot("PO-3"), before);
  EXPECT_EQ(Snapshot(longest), beforeLongest);
  EXPECT_EQ(NewRuns(), Strings());
}

TEST_P(ResponseTest, AnAnswerByNameNeedsTheRecipientsAddress) {
  StartServer();
  ASSERT_EQ(Add(Entry("PO-5")), "PO-5");
  ASSERT_EQ(Add(Entry("PO-6")), "PO-6");
  // 8015 sends the reference, response 1, notify 0, then a Counted name, always as alice.
  auto byName = [this](const std::string &reference, const std::string &name) {
    return Ask("alice", 8015, static_cast<uint32_t>(reference.size()),
               reference + U(1) + U(0) + Counted(name));
  };
  // bob's address is not the recipient's, so the entry stays at state 1 with -7.
  EXPECT_EQ(byName("PO-5", "bob@example.invalid"), Done(-7));
  EXPECT_EQ(IntOf("PO-5", "stateNumber"), 1);
  // The name may come without its NUL.
  EXPECT_EQ(byName("PO-5", "alice@example.invalid"), Done(0));
  EXPECT_EQ(IntOf("PO-5", "stateNumber"), 2);
  // A name longer than a client may announce is refused unread.
  EXPECT_EQ(Ask("alice", 8015, 4, std::string("PO-6") + U(1) + U(0) + U(2u << 20)), Done(-1));
  // The refused request leaves PO-6 where it was added.
  EXPECT_EQ(IntOf("PO-6", "stateNumber"), 1);
}

TEST_P(ResponseTest, AReminderMailsAndCountsWithoutAHistoryRow) {
  StartServer();
  ASSERT_EQ(Add(Entry("RM-1")), "RM-1");
  NewRuns();
  // Kept so the check below shows a reminder leaves entryTime alone.
  long long time = IntOf("RM-1", "entryTime");
  EXPECT_EQ(Ask("bob", 8004, 4, "RM-1"), Ok() + H(2, 0));
  EXPECT_EQ(IntOf("RM-1", "numRemindersSent"), 1);
  // A reminder records action 10 and the user who sent it.
  EXPECT_EQ(IntOf("RM-1", "action"), 10);
  EXPECT_EQ(TextOf("RM-1", "username"), "bob");
  EXPECT_EQ(IntOf("RM-1", "entryTime"), time);
  EXPECT_EQ(History("RM-1"), Strings({"1:6"}));
  EXPECT_EQ(NewRuns(), Strings({"authmail alice@example.invalid"}));

  // A mail that fails writes nothing; an entry that is not there is told.
  std::string before = Snapshot("RM-1");
  // exit=1 makes the authmail run fail, which answers -3 with the entry unchanged.
  SetEngineControl("[authmail]\nexit=1\n");
  EXPECT_EQ(Ask("bob", 8004, 4, "RM-1"), Ok() + H(4, -3));
  EXPECT_EQ(Snapshot("RM-1"), before);
  EXPECT_EQ(Ask("bob", 8004, 4, "RM-9"), Ok() + H(4, -2));
  RefuseOnEntries("UPDATE");
  SetEngineControl("");
  // With the mail working again but updates refused, the write failure answers -4 and the entry
  // still matches the snapshot.
  EXPECT_EQ(Ask("bob", 8004, 4, "RM-1"), Ok() + H(4, -4));
  EXPECT_EQ(Snapshot("RM-1"), before);
}

// Administrators and level 2 and up move entries; the move restarts the
// entry at state 1 of the route and answers an auto-accept state after
// the reply.
TEST_P(ResponseTest, ARouteChangeRestartsTheEntryOnTheNewRoute) {
  StartServer();
  ASSERT_EQ(Add(Entry("MV-1")), "MV-1");
  EXPECT_EQ(Answer("alice", "MV-1", 1), Done(0));  // state 2
  // A reminder before the move makes numRemindersSent nonzero, so the 0 checked after the move
  // shows it was reset.
  EXPECT_EQ(Ask("alice", 8004, 4, "MV-1"), Ok() + H(2, 0));
  NewRuns();
  const struct {
    const char *user;
    bool permitted;
  } rights[] = {{"carol", false}, {"bob", false}, {"alice", true}, {"admin", true}};
  for (const auto &r : rights) {
    ASSERT_EQ(Add(Entry(std::string("MV-") + r.user)), std::string("MV-") + r.user);
    // A refused move gets only {6000, 0}, with no result header, and the entry stays on Approval.
    EXPECT_EQ(Move(r.user, std::string("MV-") + r.user, "Default"),
              r.permitted ? Ok() + H(2, 0) : Ok() + H(6000, 0))
        << r.user;
    EXPECT_EQ(TextOf(std::string("MV-") + r.user, "routeName"),
              r.permitted ? "Default" : "Approval")
        << r.user;
  }
  NewRuns();
  // Route Auto at version 3; per the expectations below, its first state is answered at once, so
  // the entry ends at state 2.
  EXPECT_EQ(Move("alice", "MV-1", "Auto", 3), Ok() + H(2, 0));
  EXPECT_EQ(TextOf("MV-1", "routeName"), "Auto");
  EXPECT_EQ(IntOf("MV-1", "routeVersion"), 3);
  EXPECT_EQ(IntOf("MV-1", "numRemindersSent"), 0);
  EXPECT_EQ(IntOf("MV-1", "stateNumber"), 2) << "the auto-accept first state was answered";
  EXPECT_EQ(History("MV-1"), Strings({"1:6", "1:1", "2:1", "1:9", "1:1", "2:1"}));
  EXPECT_EQ(NewRuns(), Strings({"authmail carol@example.invalid"}));
}

TEST_P(ResponseTest, RefusedRouteChangesChangeNothing) {
  StartServer();
  ASSERT_EQ(Add(Entry("MV-2")), "MV-2");
  // MV-3 runs on Default, whose single state is admin's, so one answer finishes it at 1024.
  ASSERT_EQ(Add(Entry("MV-3", "Default")), "MV-3");
  EXPECT_EQ(Answer("admin", "MV-3", 1), Done(0));  // to 1024
  std::string before = Snapshot("MV-2");
  EXPECT_EQ(Move("admin", "MV-3", "Approval"), Ok() + H(4, -3)) << "at 1024";
  EXPECT_EQ(Move("admin", "MV-9", "Approval"), Ok() + H(4, -2)) << "no such entry";
  // A 33-character reference is refused with -9.
  EXPECT_EQ(Move("admin", std::string(33, 'R'), "Approval"), Ok() + H(4, -9));
  // A 32-character route name cannot fit its field: -1.
  EXPECT_EQ(Move("admin", "MV-2", std::string(32, 'N')), Ok() + H(4, -1))
      << "a name its field cannot hold";
  // An announced route-name count of 2 << 20 is refused with -1.
  EXPECT_EQ(Ask("admin", 8011, 4, "MV-2" + U(2u << 20)), Ok() + H(4, -1));
  SetEngineControl("[authmail]\nexit=1\n");
  EXPECT_EQ(Move("admin", "MV-2", "Default"), Ok() + H(4, -4)) << "the mail failed";
  SetEngineControl("");
  RefuseOnEntries("UPDATE");
  EXPECT_EQ(Move("admin", "MV-2", "Default"), Ok() + H(4, -5)) << "the write failed";
  // None of the refused moves changed MV-2 or added history.
  EXPECT_EQ(Snapshot("MV-2"), before);
  EXPECT_EQ(History("MV-2"), Strings({"1:6"}));
  EXPECT_NE(Output().find("IPSetAuthRoute:Reference passed was longer than maximum"),
            std::string::npos);
}

TEST_P(ResponseTest, OnlyAnAdministratorDeletes) {
  StartServer("AllowDelete=1\n");
  const struct {
    const char *user;
    bool deleted;
  } rights[] = {{"carol", false}, {"bob", false}, {"alice", false}, {"admin", true}};
  ASSERT_EQ(Add(Entry("DL-1")), "DL-1");
  for (const auto &r : rights) {
    EXPECT_EQ(Delete(r.user, "DL-1"), r.deleted ? Ok() + H(2, 0) : Ok() + H(6000, 0)) << r.user;
    EXPECT_EQ(Count("QUORV", "DL-1"), r.deleted ? 0 : 1) << r.user;
    // A deletion also removes the entry's history row.
    EXPECT_EQ(Count("AUTHHIST", "DL-1"), r.deleted ? 0 : 1) << r.user;
  }
  EXPECT_NE(Output().find("User tried to delete DL-1 but does not have administrator priviledge"),
            std::string::npos);
}

TEST_P(ResponseTest, NobodyDeletesWhenTheServerDoesNotAllowIt) {
  // With AllowDelete=0 even admin is refused and the entry stays.
  StartServer("AllowDelete=0\n");
  ASSERT_EQ(Add(Entry("DL-2")), "DL-2");
  for (const char *user : {"admin", "alice"})
    EXPECT_EQ(Delete(user, "DL-2"), Ok() + H(6000, 0)) << user;
  EXPECT_EQ(Count("QUORV", "DL-2"), 1);
  EXPECT_NE(Output().find("User tried to delete DL-2 but server does not permit it"),
            std::string::npos);
}

TEST_P(ResponseTest, ADeletionThatFailsIsToldAsAFailure) {
  StartServer("AllowDelete=1\n");
  const std::string longest(31, 'D');
  ASSERT_EQ(Add(Entry(longest)), longest);
  // One character more names no entry: nothing is deleted.
  EXPECT_EQ(Delete("admin", longest + "E"), Ok() + H(2, 0));
  EXPECT_EQ(Count("QUORV", longest), 1);
  // With deletes refused, the failure answers -1 and both rows remain.
  RefuseOnEntries("DELETE");
  EXPECT_EQ(Delete("admin", longest), Ok() + H(4, -1));
  EXPECT_EQ(Count("QUORV", longest), 1);
  EXPECT_EQ(Count("AUTHHIST", longest), 1);
}

// With the store locked by another process, a request whose entry cannot
// be looked up logs a database failure, never an entry that is not there,
// and answers as for a missing entry; once the lock is gone the entry is
// served, unchanged.
TEST_P(ResponseTest, ALockedStoreIsADatabaseFailureNotAMissingEntry) {
  if (db().isPostgres()) GTEST_SKIP() << "a file lock is SQLite's";
  connectionExtra_ = ";Timeout=100";  // the operator's own short lock wait
  StartServer();
  const std::string ref = "LK-1";
  ASSERT_EQ(Add(Entry(ref)), ref);
  // Logs each user on before the lock is taken, so no logon falls inside the locked window.
  for (const char *user : {"alice", "bob", "admin"}) ASSERT_NE(Id(user), 0u) << user;
  std::string userData;
  // Eight user-data strings u1 to u8, each ending in NUL, sent as one Counted block.
  for (int n = 1; n <= 8; n++) userData += "u" + std::to_string(n) + std::string(1, '\0');
  userData = Counted(userData);
  // Shape of replies that return a log line as text: code 4, the length with its NUL, then the
  // line and the NUL.
  auto text = [](const std::string &line) {
    return Ok() + H(4, static_cast<int32_t>(line.size() + 1)) + line + std::string(1, '\0');
  };
  const std::string combo =
      "IPUDGridComboLookup:Cannot perform grid combo lookup for LK-1 as the database could not "
      "be searched";
  const std::string search =
      "UpdateSearch:Cannot update user data of LK-1 as the database could not be searched\n";
  struct Case {
    uint32_t id;
    const char *user;
    std::string items;
    std::string reply;
    std::string line;
  } cases[] = {
      {8002, "alice", ref + U(1) + U(0), Done(-2),
       "Cannot alter state of LK-1 as the database could not be searched"},
      {8004, "bob", ref, Ok() + H(4, -2),
       "Cannot increment reminder count of LK-1 as the database could not be searched"},
      {8011, "admin", ref + Counted("Default") + U(1), Ok() + H(4, -2),
       "IPSetAuthRoute:Cannot search the database for LK-1"},
      {8022, "bob", ref + userData, Ok() + H(4, -3),
       "IPSetAuthUserData:Cannot update user data of LK-1 as the database could not be searched"},
      {8023, "bob", ref + Counted("c"), Ok() + H(4, -3),
       "IPSetAuthComment:Cannot update user data of LK-1 as the database could not be searched"},
      {8035, "bob", ref + Counted("o"), Ok() + H(4, -3),
       "IPSetAuthOther:Cannot update user data other of LK-1 as the database could not be "
       "searched"},
      {8048, "bob", ref + U(2) + std::string("x\0", 2), Ok() + H(4, 0),
       "IPSetAuthGridData:Cannot store grid data of LK-1 as the database could not be searched"},
      {8055, "bob", ref + userData + Counted("grid"), text(combo), combo},
      {8058, "admin", ref + Counted("T") + Counted("F") + Counted("V"), text(search), search},
      {8065, "bob", ref, Ok() + H(4, -8), "IPGetAuthOther:Cannot search the database for LK-1"},
  };
  const std::string before = Snapshot(ref);
  {
    SqliteFileLocker locker;
    // Holds the store file locked from another process for the whole loop below.
    ASSERT_TRUE(locker.Lock(db().file(), 20000));
    for (const Case &c : cases) {
      SCOPED_TRACE(c.id);
      EXPECT_EQ(Ask(c.user, c.id, static_cast<uint32_t>(ref.size()), c.items), c.reply);
      // Sync must succeed before Output is searched for that request's log line.
      ASSERT_TRUE(Sync());
      EXPECT_NE(Output().find(c.line), std::string::npos) << c.line;
    }
  }  // the lock goes with its process
  std::string output = Output();
  // None of the requests may log an entry as not found: the lookup failed, it did not come up
  // empty.
  for (const char *missing :
       {"LK-1 as cannot find it", "Cannot find LK-1", "Cannot find entry by reference LK-1"})
    EXPECT_EQ(output.find(missing), std::string::npos) << missing;
  EXPECT_NE(output.find("database is locked"), std::string::npos);
  EXPECT_EQ(Snapshot(ref), before);
  // With the lock gone the same entry is answered normally.
  EXPECT_EQ(Answer("alice", ref, 1), Done(0));
}

// Runs every response test once for each store dialect that is available.
INSTANTIATE_TEST_SUITE_P(Dialects, ResponseTest, ::testing::ValuesIn(AvailableStoreDialects()),
                         DialectName);

}  // namespace
