// The rule mapping tables: created and described once, rewritten whole
// with positions taken depth-first, and nothing at all with the setting off.
#include "server/store/rule_mapping.h"

#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/store/odbc_tables.h"
#include "tests/support/store_db.h"
#include "tests/support/store_fixture.h"

namespace {

// Builds a condition from its fields in brace order. The first and fourth fields are both 1, which
// appear as opType 1 and isAndJoin 1 in the ARM_CONDITIONS rows below. The comparator defaults to
// 1.
RuleMapCondition Condition(int32_t op1, const std::string &op2, int32_t comparator = 1) {
  return {1, op1, comparator, 1, op2};
}

// Route A with two states, the first with one action of two conditions,
// the second with none; route B without states.
std::vector<RuleMapRoute> TwoRoutes() {
  // Positions are numbered depth-first across all tables: route A 0, its first state 1, that
  // state's action 2, the action's conditions 3 and 4, the second state 5, route B 6.
  RuleMapRoute a;
  a.name = "A";
  // The user-data name slots 0 and 7 are written to the columns UDN1 and UDN8.
  a.userDataNames[0] = "Supplier";
  a.userDataNames[7] = "Cost centre";
  RuleMapState first;
  first.username = "\\Buyers";
  // The action has cmd 1 and params "2", and its two conditions give the conditionCount of 2.
  first.actions.push_back({1, "2", {Condition(1, "1"), Condition(22, "urgent", 8)}});
  RuleMapState second;
  second.username = "boss@example.invalid";
  a.states = {first, second};
  RuleMapRoute b;
  b.name = "B";
  return {a, b};
}

// The fixture runs once per dialect. SetUp starts the store only when the base setup was neither
// skipped nor fatally failed, so StartStore never runs without a database.
class RuleMapping : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    StartStore();
  }
  // Returns the first column of every result row, as text.
  std::vector<std::string> Rows(const std::string &sql) { return db().Column(sql); }

  // Each test starts from a fresh copy of the two routes, so a test that replaces them does not
  // affect the others.
  std::vector<RuleMapRoute> routes_ = TwoRoutes();
};

// These are the five tables that ODBCCreateAuthRulesMappingTables makes when the setting is on.
const char *const kArmTables[] = {"ARM_RULES", "ARM_STATES", "ARM_ACTIONS", "ARM_CONDITIONS",
                                  "ARM_DESCRIPTIONS"};

// The first argument is the setting. With 0, both calls return 0 and none of the tables exist
// afterwards.
TEST_P(RuleMapping, OffMeansNoTableAndNoRow) {
  EXPECT_EQ(ODBCCreateAuthRulesMappingTables(0), 0);
  EXPECT_EQ(ODBCWriteRules(0, routes_), 0);
  for (const char *table : kArmTables) EXPECT_EQ(ODBCDoesTableExist(table), 0) << table;
}

// Each child row refers to its parent by the parent's pos: the states name route 0, the action
// names state 1, and the conditions name action 2.
TEST_P(RuleMapping, RowsArePositionedDepthFirst) {
  ASSERT_EQ(ODBCCreateAuthRulesMappingTables(1), 0) << Log();
  ASSERT_EQ(ODBCWriteRules(1, routes_), 0) << Log();
  // The rows are joined into one text with ||, which both SQLite and PostgreSQL accept.
  EXPECT_EQ(Rows("SELECT pos || ' ' || name || ' ' || stateCount FROM ARM_RULES ORDER BY pos"),
            (std::vector<std::string>{"0 A 2", "6 B 0"}));
  EXPECT_EQ(db().Text("SELECT UDN1 FROM ARM_RULES WHERE pos = 0"), "Supplier");
  EXPECT_EQ(db().Text("SELECT UDN8 FROM ARM_RULES WHERE pos = 0"), "Cost centre");
  // A user-data name that was never set is stored as empty text.
  EXPECT_EQ(db().Text("SELECT UDN2 FROM ARM_RULES WHERE pos = 0"), "");
  EXPECT_EQ(Rows("SELECT pos || ' ' || route || ' ' || stateNumber || ' ' || username || ' ' || "
                 "actionCount "
                 "FROM ARM_STATES ORDER BY pos"),
            (std::vector<std::string>{"1 0 1 \\Buyers 1", "5 0 2 boss@example.invalid 0"}));
  EXPECT_EQ(
      Rows("SELECT pos || ' ' || state || ' ' || cmd || ' ' || conditionCount || ' ' || params "
           "FROM ARM_ACTIONS ORDER BY pos"),
      (std::vector<std::string>{"2 1 1 2 2"}));
  EXPECT_EQ(Rows("SELECT pos || ' ' || action || ' ' || opType || ' ' || op1 || ' ' || comparator "
                 "|| ' ' || "
                 "isAndJoin || ' ' || op2 FROM ARM_CONDITIONS ORDER BY pos"),
            (std::vector<std::string>{"3 2 1 1 1 1 1", "4 2 1 22 8 1 urgent"}));
  // A condition on user field 8 reads as USER8 through the descriptions.
  EXPECT_EQ(
      db().Text(
          "SELECT d.DESCRIPTION FROM ARM_CONDITIONS c, ARM_DESCRIPTIONS d WHERE c.pos = 4 AND "
          "d.VALUE_CODE = 2 AND d.VALUE = c.op1"),
      "USER8");
}

// Creating the tables also fills ARM_DESCRIPTIONS with 53 rows over the value codes 1 to 4.
TEST_P(RuleMapping, TheDescriptionsAreTheFourEnumerations) {
  ASSERT_EQ(ODBCCreateAuthRulesMappingTables(1), 0) << Log();
  EXPECT_EQ(db().Int("SELECT COUNT(*) FROM ARM_DESCRIPTIONS"), 53);
  struct Row {
    const char *type;
    int code, value;
    const char *word;
  } rows[] = {
      {"CONDITION_OP", 1, 0, "ERROR"},       {"CONDITION_OP", 1, 4, "ALWAYS"},
      {"ACTION_OP", 2, 2, "ROUTE NAME"},     {"ACTION_OP", 2, 9, "ARCH_TABLE"},
      {"ACTION_OP", 2, 23, "CHANGE"},        {"ACTION_CMD", 3, 12, "RUN PLENDRA"},
      {"ACTION_CMD", 3, 14, "CHANGE ROUTE"}, {"COMPARATOR", 4, 2, "<>"},
      {"COMPARATOR", 4, 8, "CONTAINS"},
  };
  for (const Row &r : rows)
    EXPECT_EQ(db().Text("SELECT DESCRIPTION FROM ARM_DESCRIPTIONS WHERE VALUE_TYPE = '" +
                        std::string(r.type) + "' AND VALUE_CODE = " + std::to_string(r.code) +
                        " AND VALUE = " + std::to_string(r.value)),
              r.word)
        << r.type << " " << r.value;
  // Counted per code, 1 to 4: 5 + 24 + 15 + 9 = 53.
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM ARM_DESCRIPTIONS GROUP BY VALUE_CODE ORDER BY VALUE_CODE"),
            (std::vector<std::string>{"5", "24", "15", "9"}));
}

// A rewrite empties every rule table first and numbers positions from 0 again. An empty route list
// therefore leaves ARM_RULES empty.
TEST_P(RuleMapping, ARewriteStartsAgainAtZeroAndLeavesNothingOfTheLast) {
  ASSERT_EQ(ODBCCreateAuthRulesMappingTables(1), 0);
  ASSERT_EQ(ODBCWriteRules(1, routes_), 0);
  RuleMapRoute only;
  only.name = "Only";
  routes_ = {only};
  ASSERT_EQ(ODBCWriteRules(1, routes_), 0) << Log();
  EXPECT_EQ(Rows("SELECT pos || ' ' || name || ' ' || stateCount FROM ARM_RULES"),
            (std::vector<std::string>{"0 Only 0"}));
  for (const char *table : {"ARM_STATES", "ARM_ACTIONS", "ARM_CONDITIONS"})
    EXPECT_EQ(db().Int(std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
  routes_.clear();
  EXPECT_EQ(ODBCWriteRules(1, routes_), 0);
  EXPECT_EQ(db().Int("SELECT COUNT(*) FROM ARM_RULES"), 0);
}

// When the tables are already there the call returns 1 instead of 0. The extra description row
// survives, which brings the count to 54.
TEST_P(RuleMapping, PresentTablesAreLeftAsTheyAre) {
  ASSERT_EQ(ODBCCreateAuthRulesMappingTables(1), 0);
  ASSERT_TRUE(db().Exec("INSERT INTO ARM_DESCRIPTIONS VALUES('EXTRA', 9, 9, 'KEPT')"));
  EXPECT_EQ(ODBCCreateAuthRulesMappingTables(1), 1);
  EXPECT_EQ(db().Int("SELECT COUNT(*) FROM ARM_DESCRIPTIONS"), 54);
  // A missing rule table comes back; the descriptions are still not touched.
  ASSERT_TRUE(db().Exec("DROP TABLE ARM_CONDITIONS"));
  // The return stays 1 even though one table had to be created again.
  EXPECT_EQ(ODBCCreateAuthRulesMappingTables(1), 1);
  EXPECT_EQ(ODBCDoesTableExist("ARM_CONDITIONS"), 1);
}

// With ARM_STATES dropped, the clearing step fails. ODBCWriteRules then returns -3 and names the
// table in its log line.
TEST_P(RuleMapping, AFailedClearNamesTheTable) {
  ASSERT_EQ(ODBCCreateAuthRulesMappingTables(1), 0);
  ASSERT_TRUE(db().Exec("DROP TABLE ARM_STATES"));
  EXPECT_EQ(ODBCWriteRules(1, routes_), -3);
  EXPECT_NE(Log().find("ODBCWriteRules:Error clearing ARM_STATES"), std::string::npos) << Log();
}

// One instance runs for each dialect that AvailableStoreDialects reports, named by DialectName.
INSTANTIATE_TEST_SUITE_P(Dialects, RuleMapping, ::testing::ValuesIn(AvailableStoreDialects()),
                         DialectName);

}  // namespace
