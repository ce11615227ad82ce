// A change made right after a list is committed like any other: each list
// (8001, 8038, 8064, 8010) followed by each change (an add, a reminder, a
// search-field update), every change read back at once over the test's own
// connection and again after the server has been restarted.
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/server/handlers/changing_fixture.h"
#include "tests/support/serverprocess.h"
#include "tests/support/store_db.h"

namespace {

using ChangesAfterLists = ChangingServer;

TEST_P(ChangesAfterLists, AChangeAfterAListIsCommitted) {
  StartServer();
  // The entry the reminders and the search-field updates change.
  const std::string kept = "LC-0";
  ASSERT_EQ(Add(Entry(kept)), kept);

  struct List {
    const char *what;
    const char *user;
    uint32_t id;
    std::string items;
  };
  const List lists[] = {
      {"images", "alice", 8001, ""},
      {"packed", "alice", 8038, ""},
      {"packed without other data", "alice", 8064, ""},
      {"history range", "admin", 8010, U(0) + U(0xFFFFFFFF)},
  };
  enum Change { kAdd, kRemind, kSearch };
  const char *const changeNames[] = {"add", "reminder", "search fields"};

  std::vector<std::string> added;
  int reminders = 0;
  std::string archValue;
  for (const List &list : lists) {
    for (Change change : {kAdd, kRemind, kSearch}) {
      SCOPED_TRACE(std::string(list.what) + ", then " + changeNames[change]);
      ASSERT_EQ(Ask(list.user, list.id, 4700, list.items).compare(0, 12, Ok() + U(2)), 0);
      std::string n = std::to_string(added.size() + 1);
      switch (change) {
        case kAdd:
          added.push_back("LC-" + n);
          ASSERT_EQ(Add(Entry(added.back())), added.back());
          EXPECT_EQ(Count("QUORV", added.back()), 1);
          EXPECT_EQ(History(added.back()), std::vector<std::string>{"1:6"});
          break;
        case kRemind:
          EXPECT_EQ(Ask("bob", 8004, 4, kept), Ok() + H(2, 0));
          EXPECT_EQ(IntOf(kept, "numRemindersSent"), ++reminders);
          EXPECT_EQ(IntOf(kept, "action"), 10);
          break;
        case kSearch:
          archValue = "after " + n;
          EXPECT_EQ(Ask("admin", 8058, 4, kept + Counted("") + Counted("") + Counted(archValue)),
                    Ok() + H(2, 0));
          EXPECT_EQ(TextOf(kept, "archValue"), archValue);
          break;
      }
    }
  }

  ASSERT_EQ(server_.Stop(), 0) << server_.Stderr().substr(0, 4000);
  started_ = false;
  ids_.clear();
  StartServer();
  for (const std::string &reference : added) {
    EXPECT_EQ(Count("QUORV", reference), 1) << reference;
    EXPECT_EQ(Count("AUTHHIST", reference), 1) << reference;
  }
  EXPECT_EQ(IntOf(kept, "numRemindersSent"), reminders);
  EXPECT_EQ(TextOf(kept, "archValue"), archValue);
  // The server itself lists every entry again.
  EXPECT_EQ(Ask("admin", 8001, 4700).compare(0, 16, Ok() + H(2, int32_t(added.size() + 1))), 0);
}

INSTANTIATE_TEST_SUITE_P(Dialects, ChangesAfterLists, ::testing::ValuesIn(AvailableStoreDialects()),
                         DialectName);

}  // namespace
