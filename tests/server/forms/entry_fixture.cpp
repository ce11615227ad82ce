#include "tests/server/forms/entry_fixture.h"

#include <cstring>
#include <initializer_list>
#include <map>

#include <gtest/gtest.h>

#include "server/keyvorn/keyvorn_client.h"
#include "server/keyvorn/keyvorn_commands.h"
#include "server/model/route_list.h"
#include "server/model/route_model.h"
#include "server/rules/route_builders.h"
#include "server/store/odbc_connection.h"
#include "server/store/odbc_startup.h"
#include "server/users/groups.h"
#include "server/users/users.h"
#include "tests/peers/loginserver/engine.h"
#include "tests/support/users_fixture.h"

void EntryJobsTest::SetUp() {
  FormsTest::SetUp();
  // A fatal failure in the base setup ends this one here, so nothing is built on a broken base.
  if (HasFatalFailure()) return;
  loginserver::User dave;
  dave.name = "dave";
  dave.forename = "Dave";
  dave.surname = "Dunn";
  dave.uid = 0x105;
  auto &values = dave.appValues["Live"];
  values["Level"] = "1";
  values["MailTime"] = "0";
  loginServer_.Engine().AddUser(dave);
  uint16_t port = loginServer_.Start();
  // A port of 0 counts as a failed start, so the users are never loaded from a server that is not
  // listening.
  ASSERT_NE(port, 0);
  ASSERT_NO_FATAL_FAILURE(LoadUsersFromStandin(port));

  // The route list is cleared first so that Approval gets only these states; the loop's order
  // numbers them 1 to 6.
  FreeRouteList();
  Route *route = AddRoute("Approval");
  ASSERT_NE(route, nullptr);
  for (const char *recipient :
       {"alice", "\\Managers", "boss@example.invalid", "##AUTOACCEPT##", "dave", "\\Nowhere"})
    ASSERT_NE(AddRouteState(route, recipient), nullptr);
  ASSERT_NE(AddRoute("Expenses"), nullptr);
  // The rows are zeroed so that each name field ends in a NUL after strcpy; BuildAuthGroups must
  // report both rows taken.
  std::memset(rows_, 0, sizeof rows_);
  std::strcpy(rows_[0].groupName, "managers");
  std::strcpy(rows_[0].userName, "carol");
  std::strcpy(rows_[1].groupName, "managers");
  std::strcpy(rows_[1].userName, "bob");
  ASSERT_EQ(BuildAuthGroups(rows_, 2), 2);
}

void EntryJobsTest::TearDown() {
  if (db_) ODBCCloseConnection();
  db_.reset();
  // The store's lock wait is set back to 0, whatever value a test left in it.
  ODBCSetLockWait(0);
  FreeAuthGroups();
  FreeRouteList();
  FreeUserList();
  ResetKeyvornClient();
  loginServer_.Stop();
  FormsTest::TearDown();
}

bool EntryJobsTest::StartStore(const std::string &dialect) {
  if (!StoreDialectAvailable(dialect)) return false;
  db_ = std::make_unique<StoreDatabase>(dialect);
  // An unusable database is recorded as a failure and also returns false, which the caller turns
  // into a skip.
  EXPECT_TRUE(db_->ok()) << db_->lastError();
  if (!db_->ok()) return false;
  ODBCSetConnectionTexts(db_->connectionString().c_str(), nullptr, nullptr);
  EXPECT_EQ(ODBCStartDatabase(), 0) << Log();
  EXPECT_EQ(ODBCCompleteSchema(), 0) << Log();
  return true;
}

AuthEntry EntryJobsTest::At(int32_t state, const char *reference) {
  AuthEntry e;
  // Zeroing the whole entry empties every text field and sets every counter and time to 0 before
  // route, version, state and reference are filled in.
  std::memset(&e, 0, sizeof e);
  Put(e.routeName, "Approval");
  e.routeVersion = 1;
  e.stateNumber = state;
  Put(e.reference, reference);
  return e;
}
