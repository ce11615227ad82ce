// Who answers for a state, with the users loaded from the login-server
// stand-in (alice, bob, ... with addresses name@example.invalid) and a
// group read from rows.
#include "server/rules/recipients.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

#include "server/model/authentry.h"
#include "server/model/route_list.h"
#include "server/model/route_model.h"
#include "server/model/route_states.h"
#include "server/rules/route_builders.h"
#include "server/store/authgrouprow.h"
#include "server/users/groups.h"
#include "tests/support/log_capture.h"
#include "tests/support/users_fixture.h"

namespace {

// Gives route Approval six states in this order, plus a managers group holding alice and bob, so
// the tests can pick each kind of recipient by its position.
class Recipients : public UsersLoadedTest {
 protected:
  void SetUp() override {
    UsersLoadedTest::SetUp();
    // A failed assertion inside the base SetUp only returns from that call, so this check stops
    // the rest of setup from running on top of it.
    if (HasFatalFailure()) return;
    // Empties any routes left from earlier, which makes Approval the only route.
    FreeRouteList();
    Route *route = AddRoute("Approval");
    ASSERT_NE(route, nullptr);
    for (const char *user :
         {"alice", "\\Managers", "boss@example.invalid", "##autoaccept##", "nobody", "\\Nowhere"})
      ASSERT_NE(AddRouteState(route, user), nullptr);
    // Zeroing first leaves NUL padding after each copied name.
    std::memset(rows_, 0, sizeof rows_);
    std::strcpy(rows_[0].groupName, "managers");
    std::strcpy(rows_[0].userName, "alice");
    std::strcpy(rows_[1].groupName, "managers");
    std::strcpy(rows_[1].userName, "bob");
    // BuildAuthGroups is expected to report that it took both rows.
    ASSERT_EQ(BuildAuthGroups(rows_, 2), 2);
  }
  // Groups and routes are freed before the base teardown, the reverse of the order SetUp builds
  // them.
  void TearDown() override {
    FreeAuthGroups();
    FreeRouteList();
    UsersLoadedTest::TearDown();
  }
  // Returns a zeroed entry with only the route name, version and state set; the version defaults
  // to 1.
  static AuthEntry At(const char *route, int32_t state, int32_t version = 1) {
    AuthEntry e;
    std::memset(&e, 0, sizeof e);
    std::strcpy(e.routeName, route);
    e.routeVersion = version;
    e.stateNumber = state;
    return e;
  }

  AuthGroupRow rows_[2];
  LogCapture log_;
};

// The cases show states 1 to 6 picked by position and 4097 read as state 1. States 1024 and 2048
// give "" for any route, even an unknown or null one. Route names match in any case and the
// version plays no part, yet 7, 0, version -1 with state 1, and 4096 + 1024 give none.
TEST_F(Recipients, TheRecipientTextOfAState) {
  struct Case {
    const char *route;
    int32_t version;
    int32_t state;
    const char *recipient;  // nullptr: none
  } cases[] = {
      {"Approval", 1, 1, "alice"},    {"APPROVAL", 1, 2, "\\Managers"},
      {"Approval", 99, 1, "alice"},  // the version does not choose
      {"Approval", 1, 4097, "alice"}, {"Approval", 1, 1024, ""},
      {"Approval", 1, 2048, ""},      {"Unknown", 1, 1024, ""},
      {"Unknown", -1, 2048, ""},      {nullptr, 1, 1024, ""},
      {"Approval", 1, 7, nullptr},    {"Approval", 1, 0, nullptr},
      {"Approval", -1, 1, nullptr},   {"Approval", 1, 4096 + 1024, nullptr},
      {"Unknown", 1, 1, nullptr},     {"", 1, 1, nullptr},
      {nullptr, 1, 1, nullptr},
  };
  for (const Case &c : cases) {
    EXPECT_STREQ(GetStateUserName(c.route, c.version, c.state), c.recipient)
        << (c.route ? c.route : "(null)") << " " << c.version << " " << c.state;
    // At copies the name with strcpy, so null routes are checked only through GetStateUserName.
    if (c.route == nullptr) continue;
    AuthEntry e = At(c.route, c.state, c.version);
    EXPECT_STREQ(GetEntryStateUserName(&e), c.recipient) << c.route << " " << c.state;
    // A state counts as known exactly when it has a recipient text, "" included.
    EXPECT_EQ(IsKnownRouteState(&e), c.recipient != nullptr ? 1 : 0) << c.route << " " << c.state;
  }
  EXPECT_EQ(IsKnownRouteState(nullptr), 0);
  EXPECT_EQ(GetEntryStateUserName(nullptr), nullptr);
}

// Per case: alice resolves to her loaded address and name, the group gives none without a member,
// and a raw address serves as both email and name. The ##autoaccept## state is the only one that
// sets the auto-accept flag, an unloaded user gives none, and 1024 and 2048 give "".
TEST_F(Recipients, AddressNameAndAutoAcceptOfTheEntrysState) {
  struct Case {
    int32_t state;
    const char *email;  // nullptr: none
    const char *name;
    int autoAccept;
  } cases[] = {
      {1, "alice@example.invalid", "Alice Archer", 0},
      {4097, "alice@example.invalid", "Alice Archer", 0},
      {2, nullptr, nullptr, 0},  // a group outside a mail-out
      {3, "boss@example.invalid", "boss@example.invalid", 0},
      {4, "##autoaccept##", "##autoaccept##", 1},
      {4096 + 4, "##autoaccept##", "##autoaccept##", 1},
      {5, nullptr, nullptr, 0},  // a user who is not loaded
      {1024, "", "", 0},
      {2048, "", "", 0},
      {9, nullptr, nullptr, 0},
  };
  for (const Case &c : cases) {
    AuthEntry e = At("Approval", c.state);
    EXPECT_STREQ(GetRecipientEmail(&e, nullptr), c.email) << c.state;
    EXPECT_STREQ(GetRecipientName(&e, nullptr), c.name) << c.state;
    EXPECT_EQ(IsAutoAcceptState(&e), c.autoAccept) << c.state;
  }
  AuthEntry unknown = At("Unknown", 1);
  EXPECT_EQ(GetRecipientEmail(&unknown, nullptr), nullptr);
  EXPECT_EQ(GetRecipientName(&unknown, nullptr), nullptr);
  EXPECT_EQ(IsAutoAcceptState(&unknown), 0);
  EXPECT_EQ(GetRecipientEmail(nullptr, nullptr), nullptr);
  EXPECT_EQ(GetRecipientName(nullptr, nullptr), nullptr);
  EXPECT_EQ(IsAutoAcceptState(nullptr), 0);
}

// The second argument picks the group member whose address and name are returned; without one the
// group has no recipient.
TEST_F(Recipients, AGroupStandsForItsCurrentMember) {
  AuthEntry e = At("Approval", 2);
  EXPECT_STREQ(GetRecipientEmail(&e, "bob"), "bob@example.invalid");
  EXPECT_STREQ(GetRecipientName(&e, "bob"), "Bob Baker");
  EXPECT_STREQ(GetRecipientEmail(&e, "alice"), "alice@example.invalid");
  EXPECT_STREQ(GetRecipientName(&e, "alice"), "Alice Archer");
  EXPECT_EQ(GetRecipientEmail(&e, nullptr), nullptr);
  EXPECT_EQ(GetRecipientName(&e, nullptr), nullptr);
}

// Builds one route whose 31-character name matches the entry's routeName field filled entirely
// with 'R' and no NUL, so each lookup has to match while reading the name only within its field.
TEST_F(Recipients, ARouteNameFillingItsFieldIsReadWithinIt) {
  FreeRouteList();
  std::string name(31, 'R');
  Route *route = AddRoute(name.c_str());
  ASSERT_NE(AddRouteState(route, "alice"), nullptr);
  AuthEntry e = At("x", 1);
  std::memset(e.routeName, 'R', sizeof e.routeName);  // no NUL; routeVersion follows
  e.routeVersion = 1;
  EXPECT_STREQ(GetRecipientEmail(&e, nullptr), "alice@example.invalid");
  EXPECT_EQ(IsKnownRouteState(&e), 1);
  EXPECT_STREQ(GetEntryStateUserName(&e), "alice");
}

}  // namespace
