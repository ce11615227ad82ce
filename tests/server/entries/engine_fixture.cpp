#include "tests/server/entries/engine_fixture.h"

#include <cstring>
#include <initializer_list>
#include <map>

#include "common/fixedtext.h"
#include "server/entries/engine_hooks.h"
#include "server/entries/entry_state.h"
#include "server/entries/state_mail.h"
#include "server/keyvorn/keyvorn_client.h"
#include "server/keyvorn/keyvorn_commands.h"
#include "server/model/authentry.h"
#include "server/model/route_list.h"
#include "server/model/route_states.h"
#include "server/rules/rules_file.h"
#include "server/rules/rules_options.h"
#include "server/store/odbc_connection.h"
#include "server/store/odbc_entries.h"
#include "server/store/odbc_startup.h"
#include "server/users/groups.h"
#include "server/users/request_user.h"
#include "server/users/users.h"
#include "tests/peers/formsengine/records.h"
#include "tests/peers/loginserver/engine.h"
#include "tests/server/entries/engine_rules.h"
#include "tests/support/users_fixture.h"

namespace {

EngineRecord g_record;

std::string FieldText(const char *field, size_t width) {
  char text[256];
  GetFixedText(text, sizeof text, field, width);
  return text;
}

int CountMove(uint32_t uid) {
  g_record.counted.push_back(uid);
  return 0;
}

void AuditMove(const AuthEntry *entry, const char *wording, const char *routeBefore,
               int32_t stateBefore, int32_t response) {
  AuditCall call{FieldText(entry->reference, sizeof entry->reference),
                 wording,
                 routeBefore,
                 FieldText(entry->routeName, sizeof entry->routeName),
                 stateBefore,
                 entry->stateNumber,
                 response};
  g_record.audits.push_back(call);
  if (g_record.onAudit) g_record.onAudit(call);
}

int AnswerOutstanding(const AuthEntry *entry, int handle) {
  EXPECT_EQ(handle, 0);
  const char *recipient =
      GetStateUserName(FieldText(entry->routeName, sizeof entry->routeName).c_str(),
                       entry->routeVersion, entry->stateNumber);
  g_record.outstandingAsked.push_back(recipient != nullptr ? recipient : "<none>");
  return g_record.outstandingAnswer;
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

AuthGroupRow Row(const char *group, const char *user) {
  AuthGroupRow row;
  std::memset(&row, 0, sizeof row);
  PutFixedText(row.groupName, sizeof row.groupName, group);
  PutFixedText(row.userName, sizeof row.userName, user);
  return row;
}

}  // namespace

EngineRecord &Recorded() { return g_record; }

std::string DialectName(const ::testing::TestParamInfo<std::string> &info) { return info.param; }

void EngineTest::SetUp() {
  if (!StoreDialectAvailable(GetParam()))
    GTEST_SKIP() << GetParam() << " is not set up for this run";
  FormsTest::SetUp();
  if (HasFatalFailure()) return;
  for (const char *job : {"authmail", "authok", "authfail", "notifymail", "invalidmail"})
    PutHomeFile(std::string(job) + ".def");

  AddUser(loginServer_.Engine(), "olga", kOlga, 1, 2);
  AddUser(loginServer_.Engine(), "dora", kDora, 1, 1);
  AddUser(loginServer_.Engine(), "vera", kVera, 3, 0);
  uint16_t port = loginServer_.Start();
  ASSERT_NE(port, 0);
  ASSERT_NO_FATAL_FAILURE(LoadUsersFromStandin(port));
  SetCurrentRequestUser(nullptr);

  groupRows_ = {Row("Desk", "bob"),     Row("Desk", "dora"),      Row("Desk", "olga"),
                Row("managers", "bob"), Row("managers", "carol"), Row("managers", "ghost")};
  ASSERT_EQ(BuildAuthGroups(groupRows_.data(), static_cast<int>(groupRows_.size())), 6);
  SetCurrentGroupMember(-1, nullptr);

  RulesOptions rules;
  rules.homeDir = home_;
  SetRulesOptions(rules);
  FreeRouteList();
  ResetRulesFileTimeStamp();
  WriteEngineRules(home_ + "authrules.dat");
  ASSERT_EQ(LoadRulesFile(GetRulesFileName(home_.c_str())), 0) << Log();

  db_ = std::make_unique<StoreDatabase>(GetParam());
  ASSERT_TRUE(db_->ok()) << db_->lastError();
  ODBCSetConnectionTexts(db_->connectionString().c_str(), nullptr, nullptr);
  ASSERT_EQ(ODBCStartDatabase(), 0) << Log();
  ASSERT_EQ(ODBCCompleteSchema(), 0) << Log();

  g_record = EngineRecord();
  EngineHooks hooks;
  hooks.incrementUserProcessCount = CountMove;
  hooks.auditStateChange = AuditMove;
  hooks.workOutstanding = AnswerOutstanding;
  SetEngineHooks(hooks);
}

void EngineTest::TearDown() {
  if (IsSkipped() && !db_) return;
  SetEngineHooks(EngineHooks());
  g_record = EngineRecord();
  if (db_) ODBCCloseConnection();
  db_.reset();
  SetCurrentRequestUser(nullptr);
  SetCurrentGroupMember(-1, nullptr);
  FreeAuthGroups();
  FreeRouteList();
  ResetRulesFileTimeStamp();
  SetRulesOptions(RulesOptions());
  FreeUserList();
  ResetKeyvornClient();
  loginServer_.Stop();
  FormsTest::TearDown();
}

void EngineTest::HookOutstanding(bool installed) {
  EngineHooks hooks = GetEngineHooks();
  hooks.workOutstanding = installed ? AnswerOutstanding : nullptr;
  SetEngineHooks(hooks);
}

void EngineTest::AddEntry(const std::string &reference, const std::string &route,
                          const std::string &user1, uint32_t adder) {
  AuthEntry e;
  std::memset(&e, 0, sizeof e);
  PutFixedText(e.routeName, sizeof e.routeName, route.c_str());
  e.routeVersion = 1;
  PutFixedText(e.reference, sizeof e.reference, reference.c_str());
  PutFixedText(e.user1, sizeof e.user1, user1.c_str());
  ASSERT_EQ(ODBCAddNewAuthEntry(&e, nullptr), 0) << Log();
  ASSERT_EQ(FieldText(e.reference, sizeof e.reference), reference);
  ASSERT_EQ(ODBCAddAuthHistory(&e), 0) << Log();
  if (IsAutoAcceptState(&e))
    SetEntryState(reference.c_str(), nullptr, adder, 1, 0);
  else
    ASSERT_EQ(SendGroupMailIfNeeded(&e, 1, "add failed"), 0) << Log();
}

int32_t EngineTest::StateOf(const std::string &reference) {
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
    bool mail = text == "authmail" || text == "notifymail" || text == "invalidmail";
    if (mail && at != std::string::npos) {
      size_t end = runs[i].spool.find('\n', at);
      text += " " + runs[i].spool.substr(at + key.size(), end - at - key.size());
    }
    out.push_back(text);
  }
  runsSeen_ = runs.size();
  return out;
}
