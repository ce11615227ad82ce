// Entries added through the store walk the routes of a real rules file:
// each step's result, then the entry's final route and state, its history
// rows with their actions, and every forms-engine run (mail recipients,
// completed forms), in order.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "server/entries/entry_state.h"
#include "tests/server/entries/engine_fixture.h"
#include "tests/support/store_db.h"

namespace {

// One answer to an entry: who gives it, the response code, and what SetEntryState must return. The
// scenarios expect 0 for an answer that is taken, -3 for an answer to a refused entry, -7 from
// someone who may not answer for the recipient, and -28 for a route change to a route that does
// not exist.
struct Step {
  uint32_t uid;
  int32_t response;
  int result;
};

// One entry's whole walk. The route and USER1 text are used to add it, the steps are answered in
// order, and the expected route, state, history rows and forms-engine runs are checked at the end.
// An empty user1 leaves USER1 blank.
struct Scenario {
  const char *title;
  const char *route;
  const char *user1;
  std::vector<Step> steps;
  const char *finalRoute;
  int32_t finalState;
  // After the add's row (state 1, "New entry"): (state, action).
  std::vector<std::pair<int, int>> history;
  // Every run from the add on.
  std::vector<std::string> runs;
};

// Actions: 1 Accepted, 2 Rejected, 3 Queried, 5 Accepted with change,
// 8 Change comment, 9 Change route.
const Scenario kScenarios[] = {
    {"two accepts authorise",
     "Approval",
     "",
     {{kAlice, 1, 0}, {kBob, 1, 0}},
     "Approval",
     1024,
     {{1, 1}, {2, 1}, {2, 1}, {1024, 1}},
     {"authmail alice@example.invalid", "authmail bob@example.invalid", "authok"}},
    {"accept with change at the second state authorises",
     "Approval",
     "",
     {{kAlice, 1, 0}, {kBob, 7, 0}},
     "Approval",
     1024,
     {{1, 1}, {2, 1}, {2, 5}, {1024, 5}},
     {"authmail alice@example.invalid", "authmail bob@example.invalid", "authok"}},
    {"a reject refuses, and the refused entry takes no more answers",
     "Approval",
     "",
     {{kAlice, 2, 0}, {kBob, 1, -3}, {kAdmin, 5, -3}},
     "Approval",
     2048,
     {{1, 2}, {2048, 2}},
     {"authmail alice@example.invalid", "authfail"}},
    {"a reject at the second state refuses",
     "Approval",
     "",
     {{kAlice, 1, 0}, {kBob, 2, 0}},
     "Approval",
     2048,
     {{1, 1}, {2, 1}, {2, 2}, {2048, 2}},
     {"authmail alice@example.invalid", "authmail bob@example.invalid", "authfail"}},
    {"a query flags the state and mails nobody; the queried state is answered as itself",
     "Approval",
     "",
     {{kAlice, 3, 0}, {kAlice, 1, 0}},
     "Approval",
     2,
     {{1, 3}, {4097, 3}, {4097, 1}, {2, 1}},
     {"authmail alice@example.invalid", "authmail bob@example.invalid"}},
    {"a response nothing matches leaves the entry in its state",
     "Approval",
     "",
     {{kAlice, 1, 0}, {kBob, 3, 0}},
     "Approval",
     2,
     {{1, 1}, {2, 1}, {2, 3}},
     {"authmail alice@example.invalid", "authmail bob@example.invalid"}},
    {"someone who may not answer for the recipient changes nothing",
     "Approval",
     "",
     {{kCarol, 1, -7}, {kBob, 1, -7}},
     "Approval",
     1,
     {},
     {"authmail alice@example.invalid"}},
    {"auto-accept states are passed within the accept, one answer each",
     "Chain",
     "",
     {{kAlice, 1, 0}, {kCarol, 1, 0}},
     "Chain",
     1024,
     {{1, 1}, {2, 1}, {2, 1}, {3, 1}, {3, 1}, {3, 8}, {4, 8}, {4, 1}, {1024, 1}},
     {"authmail alice@example.invalid", "authmail carol@example.invalid", "authok"}},
    {"a group is mailed member by member and a member answers for it",
     "Group",
     "",
     {{kAlice, 1, -7}, {kCarol, 1, 0}},
     "Group",
     1024,
     {{1, 1}, {1024, 1}},
     {"authmail bob@example.invalid", "authmail carol@example.invalid", "authok"}},
    {"another member refuses for the group",
     "Group",
     "",
     {{kBob, 2, 0}},
     "Group",
     2048,
     {{1, 2}, {2048, 2}},
     {"authmail bob@example.invalid", "authmail carol@example.invalid", "authfail"}},
    {"a large amount in user 1 goes to the administrator",
     "Spend",
     "1500",
     {{kAlice, 1, 0}},
     "Spend",
     2,
     {{1, 1}, {2, 1}},
     {"authmail alice@example.invalid", "authmail admin@example.invalid"}},
    {"a small amount in user 1 goes to bob",
     "Spend",
     "999.5",
     {{kAlice, 1, 0}},
     "Spend",
     3,
     {{1, 1}, {3, 1}},
     {"authmail alice@example.invalid", "authmail bob@example.invalid"}},
    {"a route change restarts the entry on the new route, which it then walks",
     "Transfer",
     "",
     {{kAlice, 1, 0}, {kAlice, 1, 0}, {kBob, 1, 0}},
     "Approval",
     1024,
     {{1, 1}, {1, 9}, {1, 1}, {2, 1}, {2, 1}, {1024, 1}},
     {"authmail alice@example.invalid", "authmail alice@example.invalid",
      "authmail bob@example.invalid", "authok"}},
    {"a route change to a route that does not exist fails the answer after it is recorded",
     "Transfer",
     "",
     {{kAlice, 2, -28}},
     "Transfer",
     1,
     {{1, 2}},
     {"authmail alice@example.invalid"}},
};

// An empty subclass that gives the dialect-parameterised suite its own name over the engine
// fixture.
class EngineScenario : public EngineTest {};

// All scenarios run in one test against one store. Entries stay in the store between scenarios, so
// each one needs its own reference, and each scenario's expected runs hold only the runs that its
// own entry caused.
TEST_P(EngineScenario, EachScenarioEndsWhereItsRouteSays) {
  int n = 0;
  for (const Scenario &s : kScenarios) {
    SCOPED_TRACE(s.title);
    // The references S1, S2, and so on, one per scenario, keep the entries apart.
    std::string reference = "S" + std::to_string(++n);
    AddEntry(reference, s.route, s.user1);
    // A failed add stops the whole test, including the scenarios after this one, because answering
    // an entry that was never added would only produce misleading failures.
    ASSERT_FALSE(HasFatalFailure());
    // Every step is checked even after one fails, and the log is printed so that the engine's
    // reasons are visible.
    for (size_t i = 0; i < s.steps.size(); ++i)
      EXPECT_EQ(SetEntryState(reference.c_str(), nullptr, s.steps[i].uid, s.steps[i].response, 0),
                s.steps[i].result)
          << "step " << i + 1 << "\n"
          << Log();
    // A route change shows up here. In the Transfer case the entry ends on Approval, not on the
    // route it was added to.
    EXPECT_EQ(RouteOf(reference), s.finalRoute);
    EXPECT_EQ(StateOf(reference), s.finalState);
    // Each history begins with the add's own row at state 1. For "two accepts authorise" the full
    // expected list is (1,6), (1,1), (2,1), (2,1), (1024,1).
    std::vector<std::pair<int, int>> history = {{1, 6}};
    history.insert(history.end(), s.history.begin(), s.history.end());
    EXPECT_EQ(History(reference), history);
    // The query scenario shows flagged states. Alice's response 3 leaves the entry at 4097, and
    // her next answer of 1 is taken as state 1's, which moves the entry to state 2 and mails bob.
    EXPECT_EQ(NewRuns(), s.runs);
  }
}

// The test runs once per available store dialect, and DialectName names each instance after its
// dialect string.
INSTANTIATE_TEST_SUITE_P(Dialects, EngineScenario, ::testing::ValuesIn(AvailableStoreDialects()),
                         DialectName);

}  // namespace
