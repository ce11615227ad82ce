// Fixture of the engine tests, run once per database dialect: the forms
// fixture's home directory and forms-engine stand-in (with the mail and
// form definitions in place), the login-server stand-in's users, two
// groups, the routes of engine_rules.h loaded from their rules file, a
// store on a fresh database, and the areas the engine calls as the server
// has them: the usage counters in the home directory, auditing into an
// audit store of the test's own, and the auth file server stand-in named
// for the work lists of "outstanding" recipients (each list empty).
//
// Users (uid, mail time): admin 0x101 (administrator), alice 0x102 (Acme,
// level 2), bob 0x103 (Acme, level 1), carol 0x104 (Zenith, level 0), all
// mailed at every change; olga 0x106 (outstanding), dora 0x107 (daily),
// vera 0x108 (level 3), nell 0x109 (never); each with the address
// <name>@example.invalid and the usage slot uid - 0x100.
// Groups: Desk (bob, dora, olga), Managers (bob, carol, ghost; ghost is
// no user).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "server/store/authgrouprow.h"
#include "tests/peers/authfileserver/standin.h"
#include "tests/server/forms/forms_fixture.h"
#include "tests/support/login_standin.h"
#include "tests/support/store_db.h"

constexpr uint32_t kAdmin = 0x101, kAlice = 0x102, kBob = 0x103, kCarol = 0x104, kOlga = 0x106,
                   kDora = 0x107, kVera = 0x108, kNell = 0x109;
// A uid no loaded user has (one removed at the login server).
constexpr uint32_t kGone = 0x999;

// A state change as the audit store holds it.
struct AuditCall {
  std::string reference, wording, routeBefore, routeAfter;
  int32_t stateBefore, stateAfter;
  long long code;  // by the response: 3001 accept, 3004 reject, ...
};

class EngineTest : public FormsTest, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Adds an entry as message 8000 does: through the store (unique
  // reference, state 1, "New entry"), its first history row, then the
  // first recipient mailed, or an auto-accept first state answered for
  // the adder.
  void AddEntry(const std::string &reference, const std::string &route,
                const std::string &user1 = "", uint32_t adder = kAlice);
  // As AddEntry, with a document identifier, so that its answers are
  // audited.
  void AddAuditedEntry(const std::string &reference, const std::string &route);
  // Names the auth file server stand-in for work lists, or no server.
  void NameAuthFileServer(bool named);

  // The uid of each move counted since the fixture started or the last
  // ClearCounted(), read from upc.dat: one per count, by uid.
  std::vector<uint32_t> Counted();
  void ClearCounted();
  // The state changes in the audit store since the fixture started or the
  // last ClearAudits(), oldest first.
  std::vector<AuditCall> Audits();
  void ClearAudits();
  // The recipient of each work list the auth file server stand-in was asked
  // about (first finds) since the fixture started or the last
  // ClearOutstandingAsked().
  std::vector<std::string> OutstandingAsked();
  void ClearOutstandingAsked();

  // From the checking connection, never through the store.
  int32_t StateOf(const std::string &reference);
  std::string RouteOf(const std::string &reference);
  std::string ColumnOf(const std::string &reference, const std::string &column);
  // (stateNumber, action) of every history row, oldest first.
  std::vector<std::pair<int, int>> History(const std::string &reference);

  // The forms-engine runs since the last call, each as its job and, for
  // mail, the address it went to: "authmail bob@example.invalid",
  // "authok", "notifymail alice@example.invalid", ...
  std::vector<std::string> NewRuns();

  StoreDatabase &db() { return *db_; }

  orvixtest::LoginStandin loginServer_;
  authfileserver::Standin authFileServer_;
  std::vector<AuthGroupRow> groupRows_;
  std::unique_ptr<StoreDatabase> db_;
  std::string auditStore_;
  size_t runsSeen_ = 0;
  std::vector<uint32_t> countsCleared_;  // upc.dat's counts at ClearCounted()
  size_t auditsCleared_ = 0;             // audit rows at ClearAudits()
  size_t requestsCleared_ = 0;           // stand-in requests at ClearOutstandingAsked()

 private:
  // AddEntry; the identifier pair is stored before anything is answered.
  void AddWithGuid(const std::string &reference, const std::string &route, const std::string &user1,
                   uint32_t adder, const std::string &docGuid);
};

std::string DialectName(const ::testing::TestParamInfo<std::string> &info);

// An entry of route Desk at state 2, as a work list of the auth file
// server stand-in holds it.
std::string WorkListEntry(const std::string &reference);
