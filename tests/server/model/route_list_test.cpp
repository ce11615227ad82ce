// The route list and its builders: a list that stays findable while it is
// built, the lookups with their bounds, and what the builders refuse.
#include "server/model/route_list.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

#include "platform/messagebox.h"
#include "server/model/route_model.h"
#include "server/rules/route_builders.h"
#include "tests/server/rules/rules_fixture.h"
#include "tests/support/log_capture.h"

namespace {

// Takes its set-up and tear-down from RulesTest; the route functions work on one list reached
// without a handle.
class RouteList : public RulesTest {};

// Names are added out of order and in mixed case; after each one every earlier name must be found,
// and its upper-case form must give the same route.
TEST_F(RouteList, EachAddedRouteIsFoundAtOnceWhateverTheOrderOfAdding) {
  const char *names[] = {"m", "Zulu", "alpha", "Kilo", "bravo", "_under", "Yankee", "c"};
  int added = 0;
  for (const char *name : names) {
    Route *route = AddRoute(name);
    ASSERT_NE(route, nullptr) << name;
    EXPECT_STREQ(route->name, name);
    ++added;
    // Every route added so far, in any case, while the list is being built.
    for (int i = 0; i < added; ++i) {
      std::string upper = names[i];
      for (char &ch : upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
      EXPECT_NE(FindRoute(names[i]), nullptr) << names[i] << " after adding " << name;
      EXPECT_EQ(FindRoute(upper.c_str()), FindRoute(names[i])) << upper;
    }
  }
  EXPECT_EQ(FindRoute("delta"), nullptr);
  EXPECT_EQ(FindRoute(nullptr), nullptr);
  // In the order that sorting without regard to case gives ("_" sorts
  // before letters when both are taken as lower case).
  std::string order;
  // GetRouteN walks the list in sorted order: '_' is 0x5F and sorts before 'a' at 0x61 once case
  // is folded, though in byte order it would follow 'Z'.
  for (int i = 0; i < GetRouteCount(); ++i) order += std::string(GetRouteN(i)->name) + " ";
  EXPECT_EQ(order, "_under alpha bravo c Kilo m Yankee Zulu ");
}

TEST_F(RouteList, ANameIsAddedOnceAndHoldsAtMost31Characters) {
  ASSERT_NE(AddRoute("Invoices"), nullptr);
  {
    LogCapture log;
    // A name differing only in case counts as the same name, so it is refused and logged.
    EXPECT_EQ(AddRoute("INVOICES"), nullptr);
    EXPECT_NE(log.Text().find("AddRoute:Cannot add route INVOICES as it already exists"),
              std::string::npos);
  }
  // 32 characters are refused and 31 accepted, so 31 is the longest name.
  EXPECT_EQ(AddRoute(std::string(32, 'x').c_str()), nullptr);
  EXPECT_NE(AddRoute(std::string(31, 'x').c_str()), nullptr);
  EXPECT_EQ(AddRoute(nullptr), nullptr);
  // Only Invoices and the 31-character name were added; FreeRouteList empties the list and lookups
  // then fail.
  EXPECT_EQ(GetRouteCount(), 2);
  FreeRouteList();
  EXPECT_EQ(GetRouteCount(), 0);
  EXPECT_EQ(FindRoute("Invoices"), nullptr);
}

TEST_F(RouteList, StateNumbersFindTheirStatesWithoutTheQueryFlag) {
  Route *route = AddRoute("Approval");
  ASSERT_NE(route, nullptr);
  ASSERT_NE(AddRouteState(route, "alice"), nullptr);
  ASSERT_NE(AddRouteState(route, "bob"), nullptr);
  struct Case {
    int index;
    const char *user;  // nullptr: no state
    const char *line;  // the log line, "" for none
  } cases[] = {
      {0, "alice", ""},
      {1, "bob", ""},
      {4096, "alice", ""},
      {4097, "bob", ""},
      {1023, nullptr, ""},
      {2047, nullptr, ""},
      {4096 + 1023, nullptr, ""},
      {2, nullptr, "GetRouteStateN:Asked for state 2 on route Approval, max is 1"},
      {-1, nullptr, "GetRouteStateN:Asked for state -1 on route Approval, max is 1"},
      {4098, nullptr, "GetRouteStateN:Asked for state 2 on route Approval, max is 1"},
  };
  // Indexes 4096 and 4097 reach states 0 and 1 once 4096 is taken off; 1023, 2047 and 4096 + 1023
  // give no state without a log line, while 2, -1 and 4098 are logged, 4098 as state 2.
  for (const Case &c : cases) {
    LogCapture log;
    RouteState *state = GetRouteStateN(route, c.index);
    EXPECT_STREQ(GetRouteStateUserName(state), c.user) << c.index;
    if (c.line[0] == '\0') {
      EXPECT_EQ(log.Text(), "") << c.index;
    } else {
      EXPECT_NE(log.Text().find(c.line), std::string::npos) << c.index << ": " << log.Text();
    }
  }
  LogCapture log;
  // A null route gives null and its own log line.
  EXPECT_EQ(GetRouteStateN(nullptr, 0), nullptr);
  EXPECT_NE(log.Text().find("GetRouteStateN:Passed NULL route"), std::string::npos);
}

TEST_F(RouteList, OutOfRangeLookupsAreLogged) {
  Route *route = AddRoute("Approval");
  RouteState *state = AddRouteState(route, "alice");
  ASSERT_NE(AddAction(state, 1, "2"), nullptr);
  EXPECT_EQ(GetActionN(state, 0)->cmd, 1);
  struct Case {
    const void *found;
    const char *line;
  };
  // The capture starts before the cases array, whose initializers make the lookups, so their log
  // lines are caught.
  LogCapture log;
  Case cases[] = {
      {GetActionN(state, 1), "GetActionN:Asked for action 1 on state, max is 0"},
      {GetActionN(nullptr, 0), "GetActionN:Passed NULL route state"},
      {GetRouteN(1), "GetRouteN:Tried to get route 1, max is 0"},
      {GetRouteN(-1), "GetRouteN:Tried to get route -1, max is 0"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.found, nullptr) << c.line;
    EXPECT_NE(log.Text().find(c.line), std::string::npos) << c.line;
  }
  // A null state gives a null user name.
  EXPECT_EQ(GetRouteStateUserName(nullptr), nullptr);
}

TEST_F(RouteList, BuildersRefuseTextsTooLongForTheirFields) {
  Route *route = AddRoute("r");
  EXPECT_EQ(AddRouteState(nullptr, "alice"), nullptr);
  // A user name of 128 characters is refused and one of 127 accepted; a new state starts with no
  // actions and adds one to the route's count.
  EXPECT_EQ(AddRouteState(route, std::string(128, 'u').c_str()), nullptr);
  RouteState *state = AddRouteState(route, std::string(127, 'u').c_str());
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->actionCount, 0);
  EXPECT_EQ(route->stateCount, 1);

  FILE *box = tmpfile();
  // Refused actions report through the message box, sent here to a temporary file so its text can
  // be read back after the stream is reset.
  SetMessageBoxStream(box);
  EXPECT_EQ(AddAction(state, 13, std::string(256, 'p').c_str()), nullptr);
  EXPECT_EQ(AddAction(nullptr, 1, "2"), nullptr);
  SetMessageBoxStream(nullptr);
  rewind(box);
  char text[256] = {0};
  size_t n = fread(text, 1, sizeof text - 1, box);
  fclose(box);
  EXPECT_EQ(std::string(text, n), ": Params incorrect\n: Params incorrect\n");

  // 255 parameter characters are accepted where 256 were not.
  Action *action = AddAction(state, 13, std::string(255, 'p').c_str());
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->conditionCount, 0);
  EXPECT_EQ(AddCondition(nullptr, 1, 1, 1, 1, "1"), nullptr);
  // Refused are a null action, an opType of -1 and an op2 of 256 characters; the accepted
  // condition keeps its operands and raises conditionCount.
  EXPECT_EQ(AddCondition(action, -1, 1, 1, 1, "1"), nullptr);
  EXPECT_EQ(AddCondition(action, 1, 1, 1, 1, std::string(256, 'o').c_str()), nullptr);
  Condition *condition = AddCondition(action, 0, 23, 8, 1, std::string(255, 'o').c_str());
  ASSERT_NE(condition, nullptr);
  EXPECT_EQ(action->conditionCount, 1);
  EXPECT_EQ(condition->op1, 23);
  EXPECT_EQ(std::string(condition->op2), std::string(255, 'o'));
}

TEST_F(RouteList, ArraysOfLessThanOneRecordAreRefused) {
  LogCapture log;
  // Counts below one give null and a log line naming the count.
  EXPECT_EQ(CreateConditionArray(0), nullptr);
  EXPECT_EQ(CreateActionArray(-3), nullptr);
  EXPECT_EQ(CreateRouteStateArray(0), nullptr);
  EXPECT_EQ(CreateRouteArray(0), nullptr);
  std::string text = log.Text();
  for (const char *line : {"CreateConditionArray:Passed 0 elements, must be > 0",
                           "CreateActionArray:Passed -3 elements, must be > 0",
                           "CreateRouteStateArray:Passed 0 elements, must be > 0",
                           "CreateRouteArray:Passed 0 elements, must be > 0"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  // A new array's records start zeroed, checked here on the second one; the array is released with
  // std::free.
  Condition *conditions = CreateConditionArray(2);
  ASSERT_NE(conditions, nullptr);
  EXPECT_EQ(conditions[1].opType, 0);
  EXPECT_EQ(conditions[1].op2[0], '\0');
  std::free(conditions);
}

TEST_F(RouteList, RouteNamesAreDumpedOnePerLineInListOrder) {
  AddRoute("beta");
  AddRoute("Alpha");
  FILE *out = tmpfile();
  // Alpha comes before beta though added later, since the list is sorted without regard to case; a
  // null stream gives -1.
  EXPECT_EQ(DumpRouteNames(out), 0);
  rewind(out);
  char text[64] = {0};
  size_t n = fread(text, 1, sizeof text - 1, out);
  fclose(out);
  EXPECT_EQ(std::string(text, n), "Alpha\nbeta\n");
  EXPECT_EQ(DumpRouteNames(nullptr), -1);
}

}  // namespace
