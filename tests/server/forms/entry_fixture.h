// Fixture of the jobs about entries: the forms fixture, plus the users of
// the login-server stand-in (alice, bob, carol, admin with addresses
// <name>@example.invalid, and dave without an address), the group
// "managers" (carol, bob) and one route:
//   Approval: 1 alice, 2 \Managers, 3 boss@example.invalid,
//             4 ##AUTOACCEPT##, 5 dave, 6 \Nowhere
// and, for the tests that need one, a store on a fresh database.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "server/model/authentry.h"
#include "server/store/authgrouprow.h"
#include "tests/server/forms/forms_fixture.h"
#include "tests/support/login_standin.h"
#include "tests/support/store_db.h"

class EntryJobsTest : public FormsTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Connects the store to a fresh database of the dialect; false (and the
  // test skipped) when the dialect cannot be reached here.
  bool StartStore(const std::string &dialect);

  // An entry on Approval at the state, with every text field empty.
  static AuthEntry At(int32_t state, const char *reference = "INV-1");

  orvixtest::LoginStandin loginServer_;
  AuthGroupRow rows_[2];
  std::unique_ptr<StoreDatabase> db_;
};

template <size_t N>
void Put(char (&field)[N], const std::string &text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), text.size() < N - 1 ? text.size() : N - 1);
}
