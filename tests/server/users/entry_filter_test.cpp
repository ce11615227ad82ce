// Which entries a user may see, by the recipient of each entry's state.
#include "server/users/entry_filter.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ios>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/model/authentry.h"
#include "server/model/route_list.h"
#include "server/store/authgrouprow.h"
#include "server/users/groups.h"
#include "tests/support/model_routes.h"
#include "tests/support/users_fixture.h"

namespace {

class EntryFilter : public UsersLoadedTest {
 protected:
  // The groups and the route list are freed before the base teardown runs.
  void TearDown() override {
    FreeAuthGroups();
    FreeRouteList();
    UsersLoadedTest::TearDown();
  }
};

TEST_F(EntryFilter, EntriesAUserMaySee) {
  // One group, buyers, whose only member is carol.
  AuthGroupRow rows[1] = {{"buyers", "carol"}};
  ASSERT_EQ(BuildAuthGroups(rows, 1), 1);
  // State 5 has no recipient.
  ASSERT_NE(orvixtest::AddModelRoute("Approval", {"bob", "alice", "carol", "\\buyers"}), nullptr);
  std::vector<AuthEntry> entries(5);
  for (int i = 0; i < 5; ++i) {
    memset(&entries[i], 0, sizeof(AuthEntry));
    snprintf(entries[i].routeName, sizeof entries[i].routeName, "Approval");
    entries[i].stateNumber = i + 1;
    snprintf(entries[i].reference, sizeof entries[i].reference, "R%d", i + 1);
  }
  struct Case {
    uint32_t uid;
    std::vector<std::string> kept;
  } cases[] = {
      {0x101, {"R1", "R2", "R3", "R4", "R5"}},  // administrator
      {0x102, {"R1", "R2"}},                    // level 2, Acme: own and Acme users
      {0x103, {"R1", "R2"}},                    // level 1, Acme
      {0x104, {"R3", "R4"}},                    // level 0: own, and her group
  };
  for (const Case &c : cases) {
    // FilterEntriesForUser rewrites the array and returns how many entries are kept at its front,
    // so each case works on a fresh copy.
    std::vector<AuthEntry> work = entries;
    int n = FilterEntriesForUser(c.uid, work.data(), 5);
    std::vector<std::string> got;
    for (int i = 0; i < n; ++i) got.push_back(work[i].reference);
    EXPECT_EQ(got, c.kept) << std::hex << c.uid;
  }
  // An unknown uid gives -1, and so does a null array or a negative count; a count of zero gives
  // 0.
  EXPECT_EQ(FilterEntriesForUser(0x999, entries.data(), 5), -1);
  EXPECT_EQ(FilterEntriesForUser(0x102, entries.data(), 0), 0);
  EXPECT_EQ(FilterEntriesForUser(0x102, nullptr, 2), -1);
  EXPECT_EQ(FilterEntriesForUser(0x102, entries.data(), -1), -1);
}

}  // namespace
