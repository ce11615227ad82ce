// The real server over loopback for the entry-changing requests, once per
// database dialect: the login-server stand-in with its demo users (admin,
// administrator; alice, level 2; bob, level 1; carol, level 0; each mailed
// at <name>@example.invalid), the forms-engine stand-in (its control file
// and record folder in the home), the routes of changing_rules.h and a
// fresh database that the test checks over its own ODBC connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/server/handlers/entry_layout.h"
#include "tests/support/authclient.h"
#include "tests/support/login_standin.h"
#include "tests/support/serverprocess.h"
#include "tests/support/store_db.h"

class ChangingServer : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the server with these quorv.ini lines after the login server
  // and database lines.
  void StartServer(const std::string &moreIni = "");
  // The logon id of a demo user (password <name>123), logged on at the
  // first call.
  uint32_t Id(const std::string &user);

  // Every byte of one request's reply (the logon check {2, 1} first).
  std::string Ask(const std::string &user, uint32_t id, uint32_t length,
                  const std::string &items = "");
  // Adds the entry with 8000 and gives the final reference ("" on failure).
  std::string Add(const TestEntry &entry, const std::string &user = "alice");
  // A plain entry on a route, state 1.
  static TestEntry Entry(const std::string &reference, const std::string &route = "Approval");

  // From the test's own connection, never through the server, once the
  // server is done with the last request (Sync).
  StoreDatabase &db() { return *db_; }
  long long Count(const std::string &table, const std::string &reference);
  long long IntOf(const std::string &reference, const std::string &column);
  std::string TextOf(const std::string &reference, const std::string &column);
  // "state:action" of every history row, oldest first.
  std::vector<std::string> History(const std::string &reference);
  // Every later UPDATE or DELETE of QUORV fails (a trigger refuses it).
  void RefuseOnEntries(const std::string &statement);
  // The row's fields as one text, to tell whether anything changed.
  std::string Snapshot(const std::string &reference);

  // Returns once the server has finished what it does after a reply (a
  // request is served only after that); false when it does not answer.
  bool Sync();

  // The forms-engine stand-in's answers (control.h) and the runs since the
  // last call, each as its job and, for entry mail, the address it went
  // to: "authmail bob@example.invalid", "storemail", ... (after Sync).
  void SetEngineControl(const std::string &text);
  std::vector<std::string> NewRuns();
  // The spool of the last run of the job ("" when none).
  std::string LastSpool(const std::string &job);
  std::string EngineRecordDir() const { return server_.Home() + "engine-runs"; }

  void PutHomeFile(const std::string &name, const std::string &content = "");
  std::string Home() const { return server_.Home(); }
  std::string Output() const { return server_.Stdout() + server_.Stderr(); }

 public:
  static std::string H(uint32_t code, int32_t value) {
    return orvixtest::HeaderBytes(code, static_cast<uint32_t>(value));
  }
  static std::string U(uint32_t value) { return orvixtest::U32Bytes(value); }
  // u32 n and the n bytes of the text.
  static std::string Counted(const std::string &text) {
    return U(static_cast<uint32_t>(text.size())) + text;
  }
  // The logon check every dispatched request reads first.
  static std::string Ok() { return H(2, 1); }

 protected:
  std::unique_ptr<StoreDatabase> db_;
  // Appended to the database's connection string in the server's quorv.ini.
  std::string connectionExtra_;
  orvixtest::LoginStandin standin_;
  orvixtest::ServerProcess server_;
  uint16_t loginPort_ = 0;
  std::map<std::string, uint32_t> ids_;
  size_t runsSeen_ = 0;
  bool started_ = false;
};

// EXPECT_EQ for long byte strings: the first difference, not the bytes.
::testing::AssertionResult SameBytes(const std::string &actual, const std::string &expected);

std::string DialectName(const ::testing::TestParamInfo<std::string> &info);
