#include "tests/server/entries/engine_fixture.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>

#include <sys/stat.h>

#include "common/fixedtext.h"
#include "server/audit/audit.h"
#include "server/entries/entry_state.h"
#include "server/entries/state_mail.h"
#include "server/keyvorn/keyvorn_client.h"
#include "server/keyvorn/keyvorn_commands.h"
#include "server/model/authentry.h"
#include "server/model/route_list.h"
#include "server/model/route_states.h"
#include "server/rules/rules_file.h"
#include "server/rules/rules_options.h"
#include "server/store/auth_file_server.h"
#include "server/store/odbc_connection.h"
#include "server/store/odbc_entries.h"
#include "server/store/odbc_startup.h"
#include "server/users/auth_user.h"
#include "server/users/groups.h"
#include "server/users/usage_counts.h"
#include "server/users/users.h"
#include "tests/peers/formsengine/records.h"
#include "tests/peers/loginserver/engine.h"
#include "tests/server/audit/audit_rows.h"
#include "tests/server/entries/engine_rules.h"
#include "tests/support/entry_image.h"
#include "tests/support/serverprocess.h"
#include "tests/support/users_fixture.h"

namespace {

// Each loaded user with its usage slot.
const uint32_t kUsers[] = {kAdmin, kAlice, kBob, kCarol, kOlga, kDora, kVera, kNell};
// Slot is the uid less 0x100: kAdmin 0x101 gives slot 1, kAlice 0x102 slot 2.
int SlotOf(uint32_t uid) { return static_cast<int>(uid - 0x100); }

// Copies a fixed-width field into a terminated string so it can be compared with a std::string.
std::string FieldText(const char *field, size_t width) {
  char text[256];
  GetFixedText(text, sizeof text, field, width);
  return text;
}

// The day's count of every user in kUsers, in that order, as upc.dat holds
// them.
std::vector<uint32_t> UsageCounts(const std::string &path) {
  // upc.dat holds 8 leading bytes, then 4 little-endian bytes per slot; a file too short for a
  // slot reads as 0.
  std::string upc = orvixtest::ReadWholeFile(path);
  std::vector<uint32_t> counts;
  for (uint32_t uid : kUsers) {
    // For alice, slot 2: at = 8 + 4 = 12, so bytes 12 to 15; the loop below starts at byte 15,
    // which ends up most significant.
    size_t at = 8 + 4 * static_cast<size_t>(SlotOf(uid) - 1);
    uint32_t count = 0;
    if (upc.size() >= at + 4)
      for (int i = 3; i >= 0; --i) count = count << 8 | static_cast<uint8_t>(upc[at + i]);
    counts.push_back(count);
  }
  return counts;
}

// "<route>(<state>)[<recipient>]" from *at on: the route and the state;
// *at then points past it.
bool TakeRouteState(const std::string &text, size_t *at, std::string *route, int32_t *state) {
  // Finds '(' from *at, then ")[" and ']' after it. For "Approval(2)[bob] to ..." with *at 0,
  // route is "Approval", state 2, and *at lands past ']'. The recipient is skipped.
  size_t open = text.find('(', *at), close = text.find(")[", open);
  size_t end = text.find(']', close);
  if (open == std::string::npos || close == std::string::npos || end == std::string::npos)
    return false;
  *route = text.substr(*at, open - *at);
  *state = static_cast<int32_t>(std::strtol(text.c_str() + open + 1, nullptr, 10));
  *at = end + 1;
  return true;
}

// "<wording> on '<ref>' from <route>(<state>)[<recipient>] to
// <route>(<state>)[<recipient>]", the message of a state change.
bool ParseStateChange(const AuditRow &row, AuditCall *call) {
  // Offset 5 skips "<msg>" itself.
  size_t from = row.xml.find("<msg>"), to = row.xml.find("</msg>");
  if (from == std::string::npos || to == std::string::npos) return false;
  std::string message = row.xml.substr(from + 5, to - from - 5);
  // Offsets 5 and 7 below are the lengths of " on '" and "' from ". Rows such as "Added new
  // document" have no " on '" and are rejected.
  size_t on = message.find(" on '"), quote = message.find("' from ", on);
  if (on == std::string::npos || quote == std::string::npos) return false;
  call->wording = message.substr(0, on);
  call->reference = message.substr(on + 5, quote - on - 5);
  call->code = row.action;
  size_t at = quote + 7;
  if (!TakeRouteState(message, &at, &call->routeBefore, &call->stateBefore)) return false;
  // The two route states must be joined by exactly " to ", and the second must end the message.
  if (message.compare(at, 4, " to ") != 0) return false;
  at += 4;
  return TakeRouteState(message, &at, &call->routeAfter, &call->stateAfter) && at == message.size();
}

void AddUser(loginserver::Engine &engine, const char *name, uint32_t uid, int level, int mailTime) {
  loginserver::User u;
  u.name = name;
  u.forename = name;
  u.surname = "Tester";
  u.email = std::string(name) + "@example.invalid";
  u.uid = uid;
  auto &values = u.appValues["Live"];
  values["CompanyName"] = "Acme";
  values["Level"] = std::to_string(level);
  values["MailTime"] = std::to_string(mailTime);
  engine.AddUser(u);
}

// Zero-filled first so the fixed-text fields hold nothing beyond the given text.
AuthGroupRow Row(const char *group, const char *user) {
  AuthGroupRow row;
  std::memset(&row, 0, sizeof row);
  PutFixedText(row.groupName, sizeof row.groupName, group);
  PutFixedText(row.userName, sizeof row.userName, user);
  return row;
}

}  // namespace

std::string DialectName(const ::testing::TestParamInfo<std::string> &info) { return info.param; }

std::string WorkListEntry(const std::string &reference) {
  orvixtest::EntryFields f;
  f.routeName = "Desk";
  f.stateNumber = 2;
  f.reference = reference;
  return orvixtest::EntryImage(f);
}

// A missing dialect skips before anything is set up, which TearDown checks through db_.
void EngineTest::SetUp() {
  if (!StoreDialectAvailable(GetParam()))
    GTEST_SKIP() << GetParam() << " is not set up for this run";
  FormsTest::SetUp();
  // Without the forms fixture there is no home directory for the files below.
  if (HasFatalFailure()) return;
  for (const char *job : {"authmail", "authok", "authfail", "notifymail", "invalidmail"})
    PutHomeFile(std::string(job) + ".def");

  AddUser(loginServer_.Engine(), "olga", kOlga, 1, 2);
  AddUser(loginServer_.Engine(), "dora", kDora, 1, 1);
  AddUser(loginServer_.Engine(), "vera", kVera, 3, 0);
  AddUser(loginServer_.Engine(), "nell", kNell, 1, 3);
  uint16_t port = loginServer_.Start();
  ASSERT_NE(port, 0);
  ASSERT_NO_FATAL_FAILURE(LoadUsersFromStandin(port));

  groupRows_ = {Row("Desk", "bob"),     Row("Desk", "dora"),      Row("Desk", "olga"),
                Row("managers", "bob"), Row("managers", "carol"), Row("managers", "ghost")};
  // Six rows go in, "ghost" among them, and all six are expected to be taken.
  ASSERT_EQ(BuildAuthGroups(groupRows_.data(), static_cast<int>(groupRows_.size())), 6);

  RulesOptions rules;
  // Only the home directory is set; every other option is left as a default-constructed
  // RulesOptions holds it.
  rules.homeDir = home_;
  SetRulesOptions(rules);
  // The route list and rules timestamp are cleared so that the file written next is the one
  // loaded.
  FreeRouteList();
  ResetRulesFileTimeStamp();
  WriteEngineRules(home_ + "authrules.dat");
  ASSERT_EQ(LoadRulesFile(GetRulesFileName(home_.c_str())), 0) << Log();

  db_ = std::make_unique<StoreDatabase>(GetParam());
  ASSERT_TRUE(db_->ok()) << db_->lastError();
  ODBCSetConnectionTexts(db_->connectionString().c_str(), nullptr, nullptr);
  ASSERT_EQ(ODBCStartDatabase(), 0) << Log();
  ASSERT_EQ(ODBCCompleteSchema(), 0) << Log();

  SetUserProcessCountFolder(home_.c_str());
  FreeUserProcessCounts();
  ASSERT_EQ(ReadUserProcessCountFile(), 0);
  for (uint32_t uid : kUsers) {
    AuthUser *user = FindUserByUID(uid);
    ASSERT_NE(user, nullptr) << uid;
    // Each user's pco is pointed at its slot so the engine's counts land where UsageCounts reads.
    user->pco = SlotOf(uid);
  }
  // The counts already in upc.dat become the baseline for Counted().
  ClearCounted();

  std::string appData = home_ + "appdata";
  mkdir(appData.c_str(), 0755);
  mkdir((appData + "/Talvane").c_str(), 0755);
  // The audit store is placed under these directories, which is why auditStore_ names a path
  // inside appData.
  setenv("ORVIX_COMMON_APPDATA", appData.c_str(), 1);
  setenv("ORVIX_PROGRAM_FILES", appData.c_str(), 1);
  auditStore_ = appData + "/Talvane/Tessaly.SQLite";
  ResetAuditing();
  StartAuditing("audit.example", 4000, 31420, home_.c_str());
  ASSERT_EQ(IsAuditingOn(), 1) << Log();
  // Taken after StartAuditing, so the server-start row is never reported by Audits() or
  // AuditedUsers().
  ClearAudits();

  ASSERT_NE(authFileServer_.Start(), 0);
  NameAuthFileServer(true);
  ClearOutstandingAsked();
}

void EngineTest::TearDown() {
  // Nothing to undo when skipped before the store was created.
  if (IsSkipped() && !db_) return;
  SetAuthFileServer("", kDefaultAuthFileServerPort);
  authFileServer_.Stop();
  ResetAuditing();
  unsetenv("ORVIX_COMMON_APPDATA");
  unsetenv("ORVIX_PROGRAM_FILES");
  FreeUserProcessCounts();
  SetUserProcessCountFolder("");
  if (db_) ODBCCloseConnection();
  db_.reset();
  FreeAuthGroups();
  FreeRouteList();
  ResetRulesFileTimeStamp();
  SetRulesOptions(RulesOptions());
  FreeUserList();
  ResetKeyvornClient();
  loginServer_.Stop();
  FormsTest::TearDown();
}

void EngineTest::AddEntry(const std::string &reference, const std::string &route,
                          const std::string &user1, uint32_t adder) {
  AddWithGuid(reference, route, user1, adder, "");
}

void EngineTest::AddAuditedEntry(const std::string &reference, const std::string &route) {
  AddWithGuid(reference, route, "", kAlice, "{" + reference + "}");
}

void EngineTest::AddWithGuid(const std::string &reference, const std::string &route,
                             const std::string &user1, uint32_t adder, const std::string &docGuid) {
  AuthEntry e;
  std::memset(&e, 0, sizeof e);
  PutFixedText(e.routeName, sizeof e.routeName, route.c_str());
  e.routeVersion = 1;
  PutFixedText(e.reference, sizeof e.reference, reference.c_str());
  PutFixedText(e.user1, sizeof e.user1, user1.c_str());
  ASSERT_EQ(ODBCAddNewAuthEntry(&e), 0) << Log();
  // The store must keep the reference exactly as given.
  ASSERT_EQ(FieldText(e.reference, sizeof e.reference), reference);
  ASSERT_EQ(ODBCAddAuthHistory(&e), 0) << Log();
  // The identifier is stored before any answer below, so an auto-accept answer is already audited.
  if (!docGuid.empty()) {
    ASSERT_TRUE(db().Exec("INSERT INTO AUTHGUID(AUTHREF, DocGUID) VALUES('" + reference + "', '" +
                          docGuid + "')"))
        << db().lastError();
  }
  // An auto-accept first state is answered with response 1 for the adder; otherwise the first
  // recipient's group mail goes out. The answer's result is not checked.
  if (IsAutoAcceptState(&e))
    SetEntryState(reference.c_str(), nullptr, adder, 1, 0);
  else
    ASSERT_EQ(SendGroupMailIfNeeded(&e, 1, "add failed", nullptr), 0) << Log();
}

void EngineTest::NameAuthFileServer(bool named) {
  if (named)
    SetAuthFileServer("127.0.0.1", std::to_string(authFileServer_.Port()).c_str());
  else
    SetAuthFileServer("", kDefaultAuthFileServerPort);
}

std::vector<uint32_t> EngineTest::Counted() {
  std::vector<uint32_t> now = UsageCounts(home_ + "upc.dat");
  std::vector<uint32_t> uids;
  // Each count above the baseline yields one uid: alice at 0 then 2 gives 0x102 twice. Uids follow
  // the order of kUsers.
  for (size_t i = 0; i < now.size() && i < countsCleared_.size(); ++i)
    for (uint32_t n = countsCleared_[i]; n < now[i]; ++n) uids.push_back(kUsers[i]);
  return uids;
}

void EngineTest::ClearCounted() { countsCleared_ = UsageCounts(home_ + "upc.dat"); }

std::vector<AuditCall> EngineTest::Audits() {
  std::vector<AuditRow> rows = ReadAuditRows(auditStore_);
  std::vector<AuditCall> calls;
  for (size_t i = auditsCleared_; i < rows.size(); ++i) {
    AuditCall call{};
    // Rows not shaped as a state change are dropped rather than failing the read.
    if (ParseStateChange(rows[i], &call)) calls.push_back(call);
  }
  return calls;
}

void EngineTest::ClearAudits() { auditsCleared_ = ReadAuditRows(auditStore_).size(); }

std::vector<std::string> EngineTest::OutstandingAsked() {
  std::vector<authfileserver::Request> requests = authFileServer_.Requests();
  std::vector<std::string> asked;
  for (size_t i = requestsCleared_; i < requests.size(); ++i)
    if (requests[i].command == AFSFindFirstUser) asked.push_back(requests[i].text);
  return asked;
}

void EngineTest::ClearOutstandingAsked() { requestsCleared_ = authFileServer_.Requests().size(); }

int32_t EngineTest::StateOf(const std::string &reference) {
  // Read through the checking connection; the reference is pasted into the SQL unquoted.
  return static_cast<int32_t>(
      db().Int("SELECT stateNumber FROM QUORV WHERE reference = '" + reference + "'"));
}

std::string EngineTest::RouteOf(const std::string &reference) {
  return ColumnOf(reference, "routeName");
}

std::string EngineTest::ColumnOf(const std::string &reference, const std::string &column) {
  return db().Text("SELECT " + column + " FROM QUORV WHERE reference = '" + reference + "'");
}

std::vector<std::pair<int, int>> EngineTest::History(const std::string &reference) {
  // Both queries share the MRL_ROWID order so states and actions pair by index; pairing stops at
  // the shorter column.
  const std::string where =
      " FROM AUTHHIST WHERE reference = '" + reference + "' ORDER BY MRL_ROWID";
  std::vector<std::string> states = db().Column("SELECT stateNumber" + where);
  std::vector<std::string> actions = db().Column("SELECT action" + where);
  std::vector<std::pair<int, int>> rows;
  for (size_t i = 0; i < states.size() && i < actions.size(); ++i)
    rows.emplace_back(std::stoi(states[i]), std::stoi(actions[i]));
  return rows;
}

std::vector<std::string> EngineTest::NewRuns() {
  std::vector<formsengine::RecordedRun> runs = Runs();
  std::vector<std::string> out;
  for (size_t i = runsSeen_; i < runs.size(); ++i) {
    std::string text = runs[i].job;
    const std::string key = "Recipient Email:";
    size_t at = runs[i].spool.find(key);
    // Only mail jobs carry an address: the rest of the "Recipient Email:" line, after a space.
    // Other jobs appear as the bare job name.
    bool mail = text == "authmail" || text == "notifymail" || text == "invalidmail";
    if (mail && at != std::string::npos) {
      size_t end = runs[i].spool.find('\n', at);
      text += " " + runs[i].spool.substr(at + key.size(), end - at - key.size());
    }
    out.push_back(text);
  }
  // The next call reports only runs recorded after this one.
  runsSeen_ = runs.size();
  return out;
}
