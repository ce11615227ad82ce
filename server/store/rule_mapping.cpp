/*
 * Mirrors the loaded routes into the ARM_ tables over ODBC. ODBCCreateAuthRulesMappingTables
 * creates each missing table and fills ARM_DESCRIPTIONS only when it is new. ODBCWriteRules
 * empties the rule tables, then WriteRoute, WriteState, WriteAction and WriteCondition recurse
 * depth-first, each taking the next value of one shared position counter for its own row before
 * writing its children, which store that value as their parent. Every row goes through InsertRow,
 * which prepares the statement, has a RowBinder bind parameters in column order, and executes it.
 */
#include "server/store/rule_mapping.h"

#include <cstdio>

#include <sql.h>
#include <sqlext.h>

#include "common/logline.h"
#include "server/store/odbc_bind.h"
#include "server/store/odbc_connection.h"
#include "server/store/odbc_dialect.h"
#include "server/store/odbc_tables.h"

namespace {

const char kCreateRules[] =
    "CREATE TABLE ARM_RULES(pos int primary key, name varchar(31), stateCount int, UDN1 "
    "varchar(31), UDN2 "
    "varchar(31), UDN3 varchar(31), UDN4 varchar(31), UDN5 varchar(31), UDN6 varchar(31), UDN7 "
    "varchar(31), "
    "UDN8 varchar(31))";
const char kCreateStates[] =
    "CREATE TABLE ARM_STATES(pos int primary key, route int, stateNumber int, username "
    "varchar(127), "
    "actionCount int)";
const char kCreateActions[] =
    "CREATE TABLE ARM_ACTIONS(pos int primary key, state int, cmd int, conditionCount int, params "
    "varchar(255))";
const char kCreateConditions[] =
    "CREATE TABLE ARM_CONDITIONS(pos int primary key, action int, opType int, op1 int, comparator "
    "int, "
    "isAndJoin int, op2 varchar(255))";
const char kCreateDescriptions[] =
    "CREATE TABLE ARM_DESCRIPTIONS(VALUE_TYPE varchar(31), VALUE_CODE int, VALUE int, DESCRIPTION "
    "varchar(31))";
const char kInsertRule[] =
    "INSERT INTO ARM_RULES(pos, name, stateCount, UDN1, UDN2, UDN3, UDN4, UDN5, UDN6, UDN7, UDN8) "
    "VALUES(?, ?, "
    "?, ?, ?, ?, ?, ?, ?, ?, ?)";
const char kInsertState[] =
    "INSERT INTO ARM_STATES(pos, route, stateNumber, username, actionCount) VALUES(?, ?, ?, ?, ?)";
const char kInsertAction[] =
    "INSERT INTO ARM_ACTIONS(pos, state, cmd, conditionCount, params) VALUES(?, ?, ?, ?, ?)";
const char kInsertCondition[] =
    "INSERT INTO ARM_CONDITIONS(pos, action, opType, op1, comparator, isAndJoin, op2) VALUES(?, ?, "
    "?, ?, ?, ?, "
    "?)";

// Widths of the text columns, as field sizes (the column holds one less).
constexpr int kNameField = 32;
constexpr int kUserField = 128;
constexpr int kTextField = 256;

// One row of ARM_DESCRIPTIONS.
struct RuleMapDescription {
  const char *valueType;
  int valueCode;
  int value;
  const char *description;
};
// Each group shares one valueCode, and value counts from 0 within it.
const RuleMapDescription kDescriptions[] = {
    {"CONDITION_OP", 1, 0, "ERROR"},      {"CONDITION_OP", 1, 1, "COMPARE"},
    {"CONDITION_OP", 1, 2, "PLENDRA"},    {"CONDITION_OP", 1, 3, "EXECUTE"},
    {"CONDITION_OP", 1, 4, "ALWAYS"},     {"ACTION_OP", 2, 0, "ERROR"},
    {"ACTION_OP", 2, 1, "RESPONSE"},      {"ACTION_OP", 2, 2, "ROUTE NAME"},
    {"ACTION_OP", 2, 3, "ROUTE VERSION"}, {"ACTION_OP", 2, 4, "STATE NUMBER"},
    {"ACTION_OP", 2, 5, "REFERENCE"},     {"ACTION_OP", 2, 6, "ENTRY TIME"},
    {"ACTION_OP", 2, 7, "STATUS"},        {"ACTION_OP", 2, 8, "REMINDERS SENT"},
    {"ACTION_OP", 2, 9, "ARCH_TABLE"},    {"ACTION_OP", 2, 10, "ARCH_FIELD"},
    {"ACTION_OP", 2, 11, "ARCH_VALUE"},   {"ACTION_OP", 2, 12, "DOC REF"},
    {"ACTION_OP", 2, 13, "OTHER"},        {"ACTION_OP", 2, 14, "COMMENT"},
    {"ACTION_OP", 2, 15, "USER1"},        {"ACTION_OP", 2, 16, "USER2"},
    {"ACTION_OP", 2, 17, "USER3"},        {"ACTION_OP", 2, 18, "USER4"},
    {"ACTION_OP", 2, 19, "USER5"},        {"ACTION_OP", 2, 20, "USER6"},
    {"ACTION_OP", 2, 21, "USER7"},        {"ACTION_OP", 2, 22, "USER8"},
    {"ACTION_OP", 2, 23, "CHANGE"},       {"ACTION_CMD", 3, 0, "ERROR"},
    {"ACTION_CMD", 3, 1, "GOTO STATE"},   {"ACTION_CMD", 3, 2, "QUERY STATE"},
    {"ACTION_CMD", 3, 3, "SET COMMENT"},  {"ACTION_CMD", 3, 4, "SET USER1"},
    {"ACTION_CMD", 3, 5, "SET USER2"},    {"ACTION_CMD", 3, 6, "SET USER3"},
    {"ACTION_CMD", 3, 7, "SET USER4"},    {"ACTION_CMD", 3, 8, "SET USER5"},
    {"ACTION_CMD", 3, 9, "SET USER6"},    {"ACTION_CMD", 3, 10, "SET USER7"},
    {"ACTION_CMD", 3, 11, "SET USER8"},   {"ACTION_CMD", 3, 12, "RUN PLENDRA"},
    {"ACTION_CMD", 3, 13, "EXECUTE"},     {"ACTION_CMD", 3, 14, "CHANGE ROUTE"},
    {"COMPARATOR", 4, 0, "ERROR"},        {"COMPARATOR", 4, 1, "="},
    {"COMPARATOR", 4, 2, "<>"},           {"COMPARATOR", 4, 3, "<"},
    {"COMPARATOR", 4, 4, "<="},           {"COMPARATOR", 4, 5, ">"},
    {"COMPARATOR", 4, 6, ">="},           {"COMPARATOR", 4, 7, "BEGINS"},
    {"COMPARATOR", 4, 8, "CONTAINS"},
};
// Guards the row count the header promises; adding a row means changing this number.
static_assert(sizeof kDescriptions / sizeof kDescriptions[0] == 53, "ARM_DESCRIPTIONS has 53 rows");

// Parameters of one row: integers and texts in column order. The values
// must stay in place until the statement has run.
class RowBinder {
 public:
  explicit RowBinder(SQLHSTMT stmt) : stmt_(stmt) {}
  bool Int(const int32_t *value) {
    ++n_;
    return ODBCRecordResult(BindIntParameter(stmt_, n_, value));
  }
  bool Text(const std::string &text, int field) {
    ++n_;
    return ODBCRecordResult(BindTextParameter(stmt_, n_, text.c_str(), field, &indicators_[n_]));
  }

 private:
  SQLHSTMT stmt_;
  // ODBC parameter numbers start at 1, so each bind raises n_ first; n_ also indexes indicators_,
  // leaving slot 0 unused.
  SQLUSMALLINT n_ = 0;
  // One length indicator per text parameter, held in the binder so it lives until SQLExecute in
  // InsertRow has read it.
  SQLLEN indicators_[16] = {0};
};

// Prepares the insert, lets bind fill the parameters, executes: 0 or -1
// after reporting the failure.
template <typename Bind>
int InsertRow(const char *text, Bind bind) {
  SQLHSTMT stmt = ODBCStatement();
  RowBinder binder(stmt);
  // Short-circuit order matters: binding happens only after a successful prepare and execution
  // only after every parameter is bound; the first failure is reported once.
  if (!ODBCPrepare(text) || !bind(binder) || !ODBCRecordResult(SQLExecute(stmt))) {
    ODBCReportCurrentError();
    return -1;
  }
  return 0;
}

// Narrows a container size to the int32_t count column.
int32_t Count(size_t n) { return static_cast<int32_t>(n); }

// *position is the running position of the rewrite: each row takes the
// next one.
int WriteCondition(const RuleMapCondition &c, int32_t parent, int32_t *position) {
  const int32_t pos = (*position)++;
  // The lambda captures pos and parent by reference; both are locals that outlive InsertRow, so
  // the bound addresses stay valid through execution.
  return InsertRow(kInsertCondition, [&](RowBinder &b) {
    return b.Int(&pos) && b.Int(&parent) && b.Int(&c.opType) && b.Int(&c.op1) &&
           b.Int(&c.comparator) && b.Int(&c.isAndJoin) && b.Text(c.op2, kTextField);
  });
}

int WriteAction(const RuleMapAction &a, int32_t parent, int32_t *position) {
  const int32_t pos = (*position)++;
  const int32_t count = Count(a.conditions.size());
  if (InsertRow(kInsertAction, [&](RowBinder &b) {
        return b.Int(&pos) && b.Int(&parent) && b.Int(&a.cmd) && b.Int(&count) &&
               b.Text(a.params, kTextField);
      }) < 0)
    return -1;
  // Conditions are written after their action row, each taking the next position and storing the
  // action's pos as parent.
  for (const RuleMapCondition &c : a.conditions)
    if (WriteCondition(c, pos, position) < 0) return -1;
  return 0;
}

int WriteState(const RuleMapState &s, int32_t parent, int32_t number, int32_t *position) {
  const int32_t pos = (*position)++;
  const int32_t count = Count(s.actions.size());
  if (InsertRow(kInsertState, [&](RowBinder &b) {
        return b.Int(&pos) && b.Int(&parent) && b.Int(&number) && b.Text(s.username, kUserField) &&
               b.Int(&count);
      }) < 0)
    return -1;
  for (const RuleMapAction &a : s.actions)
    if (WriteAction(a, pos, position) < 0) return -1;
  return 0;
}

int WriteRoute(const RuleMapRoute &r, int32_t *position) {
  // E.g. the first route gets 0, its first state 1, that state's first action 2 with conditions 3
  // and 4, the next action 5; the next route continues after all of these.
  const int32_t pos = (*position)++;
  const int32_t count = Count(r.states.size());
  if (InsertRow(kInsertRule, [&](RowBinder &b) {
        bool ok = b.Int(&pos) && b.Text(r.name, kNameField) && b.Int(&count);
        // The eight user-data names follow stateCount as UDN1 to UDN8, taking parameters 4 to 11.
        for (int n = 0; ok && n < 8; ++n) ok = b.Text(r.userDataNames[n], kNameField);
        return ok;
      }) < 0)
    return -1;
  // State numbers are 1-based positions within the route, independent of the running position.
  int32_t number = 1;
  for (const RuleMapState &s : r.states)
    if (WriteState(s, pos, number++, position) < 0) return -1;
  return 0;
}

// An existing table is left as it is; its columns are not checked.
int CreateTable(const char *table, const char *text) {
  int exists = ODBCDoesTableExist(table);
  if (exists < 0) return exists;
  if (exists == 0 && ODBCExecuteStatement(text) < 0) {
    WriteLogMessage(0, "ODBCCreateAuthRulesMappingTables:Error creating table %s", table);
    return -1;
  }
  return 0;
}

int CreateDescriptions(void) {
  // The connection is tested before the create, and either failure logs the same message.
  if (!ODBCIsConnected() || ODBCExecuteStatement(kCreateDescriptions) < 0) {
    WriteLogMessage(0, "ODBCCreateAuthRulesMappingTables:Error creating table ARM_DESCRIPTIONS");
    return -1;
  }
  // Constant texts of this program: written into the statement as values.
  for (const RuleMapDescription &d : kDescriptions) {
    // Values come only from kDescriptions, so they are formatted into the statement rather than
    // bound.
    char text[256];
    std::snprintf(text, sizeof text, "INSERT INTO ARM_DESCRIPTIONS VALUES('%s', %d, %d, '%s')",
                  d.valueType, d.valueCode, d.value, d.description);
    if (ODBCExecuteStatement(text) < 0) {
      WriteLogMessage(0, "ODBCCreateAuthRulesMappingTables:Error filling ARM_DESCRIPTIONS");
      return -1;
    }
  }
  return 0;
}

}  // namespace

int ODBCCreateAuthRulesMappingTables(int storeRules) {
  if (storeRules == 0) return 0;
  static const struct {
    const char *table;
    const char *text;
  } kTables[] = {
      {"ARM_RULES", kCreateRules},
      {"ARM_STATES", kCreateStates},
      {"ARM_ACTIONS", kCreateActions},
      {"ARM_CONDITIONS", kCreateConditions},
  };
  // Tables are created parent before child; the first failure stops the rest and its result is
  // returned.
  for (const auto &t : kTables) {
    int r = CreateTable(t.table, t.text);
    if (r < 0) return r;
  }
  int exists = ODBCDoesTableExist("ARM_DESCRIPTIONS");
  if (exists < 0) return exists;
  // An existing ARM_DESCRIPTIONS is taken as already filled; 1 tells the caller nothing was
  // created.
  if (exists > 0) return 1;
  return CreateDescriptions();
}

int ODBCWriteRules(int storeRules, const std::vector<RuleMapRoute> &routes) {
  if (storeRules == 0) return 0;
  const StoreDialect *dialect = ODBCDialect();
  // Children are emptied before parents; the index into this list sets the negative result, so
  // ARM_CONDITIONS failing gives -1 and ARM_RULES -4.
  static const char *const kClearOrder[] = {"ARM_CONDITIONS", "ARM_ACTIONS", "ARM_STATES",
                                            "ARM_RULES"};
  for (int i = 0; i < 4; ++i) {
    char text[128];
    // The dialect's clearTable is a format taking the table name through %s; without a dialect
    // TRUNCATE TABLE is used.
    std::snprintf(text, sizeof text, dialect != nullptr ? dialect->clearTable : "TRUNCATE TABLE %s",
                  kClearOrder[i]);
    if (ODBCExecuteStatement(text) < 0) {
      WriteLogMessage(0, "ODBCWriteRules:Error clearing %s", kClearOrder[i]);
      return -(i + 1);
    }
  }
  // Each rewrite restarts positions at 0, which fits the pos primary keys because all four tables
  // were just emptied.
  int32_t position = 0;
  for (const RuleMapRoute &route : routes) {
    // Rows written before a failure remain in the tables.
    if (WriteRoute(route, &position) < 0) {
      WriteLogMessage(0, "ODBCWriteRules:Error writing route %s", route.name.c_str());
      return -1;
    }
  }
  return 0;
}
