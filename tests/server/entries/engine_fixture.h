// Fixture of the engine tests, run once per database dialect: the forms
// fixture's home directory and forms-engine stand-in (with the mail and
// form definitions in place), the login-server stand-in's users, two
// groups, the routes of engine_rules.h loaded from their rules file, a
// store on a fresh database, and hooks that record what the engine counts,
// audits and asks about outstanding work.
//
// Users (uid, mail time): admin 0x101 (administrator), alice 0x102 (Acme,
// level 2), bob 0x103 (Acme, level 1), carol 0x104 (Zenith, level 0), all
// mailed at every change; olga 0x106 (outstanding), dora 0x107 (daily),
// vera 0x108 (level 3); each with the address <name>@example.invalid.
// Groups: Desk (bob, dora, olga), Managers (bob, carol, ghost; ghost is
// no user).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "server/store/authgrouprow.h"
#include "tests/server/forms/forms_fixture.h"
#include "tests/support/login_standin.h"
#include "tests/support/store_db.h"

constexpr uint32_t kAdmin = 0x101, kAlice = 0x102, kBob = 0x103, kCarol = 0x104, kOlga = 0x106,
                   kDora = 0x107, kVera = 0x108;
// A uid no loaded user has (one removed at the login server).
constexpr uint32_t kGone = 0x999;

struct AuditCall {
  std::string reference, wording, routeBefore, routeAfter;
  int32_t stateBefore, stateAfter, response;
};

// What the hooks saw.
struct EngineRecord {
  std::vector<uint32_t> counted;  // uids of counted moves
  std::vector<AuditCall> audits;
  std::vector<std::string> outstandingAsked;  // recipient of the state asked about
  int outstandingAnswer = 0;
  std::function<void(const AuditCall &)> onAudit;  // runs inside the audit hook
};
EngineRecord &Recorded();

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
  // The hook through which outstanding work is asked about: installed
  // (answering Recorded().outstandingAnswer) or not.
  void HookOutstanding(bool installed);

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
  std::vector<AuthGroupRow> groupRows_;
  std::unique_ptr<StoreDatabase> db_;
  size_t runsSeen_ = 0;
};

std::string DialectName(const ::testing::TestParamInfo<std::string> &info);
