#include "tests/server/handlers/changing_fixture.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "tests/peers/formsengine/records.h"
#include "tests/server/handlers/changing_rules.h"
#include "tests/support/entry_image.h"

void ChangingServer::SetUp() {
  // Skipped, not failed, when this run cannot reach the dialect.
  if (!StoreDialectAvailable(GetParam())) GTEST_SKIP() << "ORVIX_TEST_PG is not set";
  db_ = std::make_unique<StoreDatabase>(GetParam());
  ASSERT_TRUE(db_->ok()) << db_->lastError();
  loginPort_ = standin_.Start();
  ASSERT_NE(loginPort_, 0);
}

void ChangingServer::TearDown() {
  // Stopped only when StartServer succeeded, since a skipped or failed set-up leaves no server to
  // check.
  if (started_) {
    // A clean exit also means no sanitizer report in the sanitizer build.
    EXPECT_EQ(server_.Stop(), 0) << server_.Stderr().substr(0, 4000);
  }
  standin_.Stop();
  db_.reset();
}

void ChangingServer::StartServer(const std::string &moreIni) {
  // The rules file is rewritten and the control file emptied at each start, so a restart begins
  // from the same files.
  orvixtest::WriteWholeFile(Home() + "authrules.dat", ChangingRulesFile());
  orvixtest::WriteWholeFile(Home() + "engine-control.txt", "");
  server_.SetIni(orvixtest::LoginServerIni(loginPort_, db_->connectionString() + connectionExtra_) +
                 moreIni);
  server_.SetEnv("FORMSENGINE_CONTROL", Home() + "engine-control.txt");
  server_.SetEnv("FORMSENGINE_RECORD_DIR", EngineRecordDir());
  server_.SetExtraArgs({FORMSENGINE_STANDIN_BIN});
  ASSERT_TRUE(server_.Start(ORVIX_SERVER_BIN)) << server_.Stdout() << server_.Stderr();
  started_ = true;
}

uint32_t ChangingServer::Id(const std::string &user) {
  auto found = ids_.find(user);
  if (found != ids_.end()) return found->second;
  uint32_t id = orvixtest::LogOnOverWire(server_.Port(), user, user + "123");
  // A refused logon, id 0, is not cached, so the next call tries again.
  if (id != 0) ids_[user] = id;
  return id;
}

std::string ChangingServer::Ask(const std::string &user, uint32_t id, uint32_t length,
                                const std::string &items) {
  return orvixtest::RoundTrip(server_.Port(), Id(user), id, length, items);
}

TestEntry ChangingServer::Entry(const std::string &reference, const std::string &route) {
  TestEntry e;
  e.routeName = route;
  e.reference = reference;
  e.docRef = "doc " + reference;
  return e;
}

std::string ChangingServer::Add(const TestEntry &entry, const std::string &user) {
  std::string reply = Ask(user, 8000, 4700, orvixtest::EntryImage(entry));
  // The first 12 bytes must be Ok() followed by the word 2, and bytes 12 to 15 are skipped. The
  // rest must end in a NUL, which is dropped: a tail of "LC-1\0" gives "LC-1". Any other reply
  // gives an empty string.
  if (reply.size() < 17 || reply.compare(0, 12, Ok() + U(2)) != 0) return "";
  std::string reference = reply.substr(16);
  if (reference.empty() || reference.back() != '\0') return "";
  reference.pop_back();
  return reference;
}

long long ChangingServer::Count(const std::string &table, const std::string &reference) {
  Sync();
  return db_->Int("SELECT COUNT(*) FROM " + table + " WHERE reference = '" + reference + "'");
}

long long ChangingServer::IntOf(const std::string &reference, const std::string &column) {
  Sync();
  return db_->Int("SELECT " + column + " FROM QUORV WHERE reference = '" + reference + "'");
}

std::string ChangingServer::TextOf(const std::string &reference, const std::string &column) {
  Sync();
  return db_->Text("SELECT " + column + " FROM QUORV WHERE reference = '" + reference + "'");
}

std::vector<std::string> ChangingServer::History(const std::string &reference) {
  Sync();
  // Each row is the state number and the action joined by a colon, for example "1:6". Rows are
  // ordered by entry time, with MRL_ROWID breaking ties between rows of the same time.
  return db_->Column(
      "SELECT CAST(stateNumber AS VARCHAR(12)) || ':' || CAST(action AS VARCHAR(12)) FROM "
      "AUTHHIST WHERE reference = '" +
      reference + "' ORDER BY entryTime, MRL_ROWID");
}

// Adds a trigger that aborts every statement of the given kind on QUORV with the message
// 'refused', named after that kind.
void ChangingServer::RefuseOnEntries(const std::string &statement) {
  std::string name = "refuse_" + statement;
  // PostgreSQL needs a trigger function to raise the error, while SQLite raises it inside the
  // trigger body.
  if (db_->isPostgres()) {
    ASSERT_TRUE(db_->Exec("CREATE FUNCTION " + name +
                          "() RETURNS trigger LANGUAGE plpgsql AS "
                          "$$ BEGIN RAISE EXCEPTION 'refused'; END $$"))
        << db_->lastError();
    ASSERT_TRUE(db_->Exec("CREATE TRIGGER " + name + " BEFORE " + statement +
                          " ON QUORV FOR EACH ROW EXECUTE FUNCTION " + name + "()"))
        << db_->lastError();
  } else {
    ASSERT_TRUE(db_->Exec("CREATE TRIGGER " + name + " BEFORE " + statement +
                          " ON QUORV BEGIN SELECT RAISE(ABORT, 'refused'); END"))
        << db_->lastError();
  }
}

std::string ChangingServer::Snapshot(const std::string &reference) {
  Sync();
  static const char *const kColumns[] = {
      "routeName", "routeVersion", "stateNumber", "entryTime", "status",   "numRemindersSent",
      "archTable", "archField",    "archValue",   "docRef",    "other",    "changeNeeded",
      "comment",   "user1",        "user2",       "user8",     "username", "action"};
  std::string select;
  // The columns are joined with '|', and each NULL becomes an empty text, so every row has the
  // same number of separators.
  for (const char *column : kColumns)
    select += std::string(select.empty() ? "" : " || '|' || ") + "COALESCE(CAST(" + column +
              " AS VARCHAR(2100)), '')";
  std::vector<std::string> rows =
      db_->Column("SELECT " + select + " FROM QUORV WHERE reference = '" + reference + "'");
  return rows.empty() ? "<none>" : rows[0];
}

void ChangingServer::SetEngineControl(const std::string &text) {
  orvixtest::WriteWholeFile(Home() + "engine-control.txt", text);
}

bool ChangingServer::Sync() {
  // False without any request when no server was started; otherwise true when request 6007 with
  // logon id 0 gets at least one byte back.
  return started_ && !orvixtest::RoundTrip(server_.Port(), 0, 6007, 0).empty();
}

std::vector<std::string> ChangingServer::NewRuns() {
  Sync();
  std::vector<formsengine::RecordedRun> runs = formsengine::ReadRecordedRuns(EngineRecordDir());
  std::vector<std::string> out;
  // Only runs recorded since the last call are returned, counted by runsSeen_.
  for (size_t i = runsSeen_; i < runs.size(); i++) {
    std::string text = runs[i].job;
    if (runs[i].job == "authmail") {
      const std::string key = "Recipient Email:";
      // The key must start a line after a newline, so it is not found on the spool's first line. A
      // value on the last line without a newline is taken up to the end.
      size_t at = runs[i].spool.find("\n" + key);
      if (at != std::string::npos) {
        size_t start = at + 1 + key.size();
        text += " " + runs[i].spool.substr(start, runs[i].spool.find('\n', start) - start);
      }
    }
    out.push_back(text);
  }
  runsSeen_ = runs.size();
  return out;
}

std::string ChangingServer::LastSpool(const std::string &job) {
  Sync();
  std::vector<formsengine::RecordedRun> runs = formsengine::ReadRecordedRuns(EngineRecordDir());
  // Searches from the newest run back; the result is empty when no run has that job.
  for (auto run = runs.rbegin(); run != runs.rend(); ++run)
    if (run->job == job) return run->spool;
  return "";
}

void ChangingServer::PutHomeFile(const std::string &name, const std::string &content) {
  orvixtest::WriteWholeFile(Home() + name, content);
}

::testing::AssertionResult SameBytes(const std::string &actual, const std::string &expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) at++;
  return ::testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size()
                                       << ", first difference at byte " << at;
}

// The dialect name itself becomes the suffix of each test's name.
std::string DialectName(const ::testing::TestParamInfo<std::string> &info) { return info.param; }
