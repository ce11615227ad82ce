/*
 * Provides one fixed set of routes in three forms that the file tests compare against each other.
 * BuildSampleRoutes creates it in memory through the route builders. SampleRulesFile and
 * SampleCompressedFile give the bytes each file must hold for it, built by hand from the record
 * layouts. ExpectSampleRoutes checks that a loaded list matches. The constants are sized to fill
 * each text field up to its last byte before the terminator, so overlong copies and missing
 * terminators show up as byte differences.
 */
#include "tests/server/rules/sample_rules.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "server/model/route_list.h"
#include "server/model/route_model.h"
#include "server/rules/route_builders.h"

namespace {

// One short of the 32-byte name field, so the terminator just fits.
const std::string kRefunds = "Refunds and credit notes 2024 Q";  // 31 characters
// Fills UDN8, the last 32-byte field, which ends exactly at the 296-byte route record's end (264 +
// 32).
const std::string kUDN8(31, 'U');
// Fills the 256-byte params field except for its terminator; kOp2 does the same for op2, and
// kLongUser for the 128-byte username.
const std::string kParams(255, 'P');
const std::string kOp2(255, 'O');
const std::string kLongUser(127, 'u');

Bytes RouteRecord(const std::string &name, uint32_t states, uint32_t link) {
  return Image(296).Text(0, name).Word(32, link).Word(36, states).bytes;
}
Bytes StateRecord(const std::string &user, uint32_t actions, uint32_t link) {
  return Image(136).Text(0, user).Word(128, link).Word(132, actions).bytes;
}
Bytes ActionRecord(uint32_t cmd, uint32_t conditions, const std::string &params, uint32_t link) {
  return Image(268).Word(0, cmd).Word(4, link).Word(8, conditions).Text(12, params).bytes;
}
// andJoin is written at offset 12, the isAndJoin field.
Bytes ConditionRecord(uint32_t opType, uint32_t op1, uint32_t comparator, uint32_t andJoin,
                      const std::string &op2) {
  return Image(272)
      .Word(0, opType)
      .Word(4, op1)
      .Word(8, comparator)
      .Word(12, andJoin)
      .Text(16, op2)
      .bytes;
}

}  // namespace

// Routes are added as Zeta, Refunds, alpha, but the file and ExpectSampleRoutes expect alpha,
// Refunds, Zeta. A byte-order sort would put 'R' and 'Z' before 'a', so the list must order names
// regardless of case.
void BuildSampleRoutes() {
  Route *zeta = AddRoute("Zeta");
  ASSERT_NE(zeta, nullptr);
  // The user-data names are copied into the route after AddRoute; UDN3 is at offset 104 in the
  // file.
  std::strcpy(zeta->UDN3, "Three");
  Route *refunds = AddRoute(kRefunds.c_str());
  ASSERT_NE(refunds, nullptr);
  // A state with no actions, whose actions pointer must stay null.
  ASSERT_NE(AddRouteState(refunds, kLongUser.c_str()), nullptr);
  Route *alpha = AddRoute("alpha");
  ASSERT_NE(alpha, nullptr);
  std::strcpy(alpha->UDN1, "Cost centre");
  std::strcpy(alpha->UDN8, kUDN8.c_str());

  RouteState *approvers = AddRouteState(alpha, "\\Approvers");
  ASSERT_NE(approvers, nullptr);
  Action *accept = AddAction(approvers, 1, "2");
  ASSERT_NE(accept, nullptr);
  // The argument order is opType, op1, comparator, isAndJoin and op2, the same order
  // ConditionRecord writes them.
  ASSERT_NE(AddCondition(accept, 1, 1, 1, 1, "1"), nullptr);
  // op2 holds a byte above 0x7F, which both files must carry unchanged.
  ASSERT_NE(AddCondition(accept, 1, 15, 8, 0, "caf\xE9"), nullptr);
  Action *refuse = AddAction(approvers, 1, "2048");
  ASSERT_NE(refuse, nullptr);
  ASSERT_NE(AddCondition(refuse, 4, 0, 0, 0, ""), nullptr);

  RouteState *boss = AddRouteState(alpha, "boss@example.invalid");
  ASSERT_NE(boss, nullptr);
  Action *change = AddAction(boss, 14, kParams.c_str());
  ASSERT_NE(change, nullptr);
  ASSERT_NE(AddCondition(change, 1, 13, 7, 1, kOp2.c_str()), nullptr);
}

// The 8-byte header puts alpha at offset 8. Records then nest depth first, each route followed by
// its states, each state by its actions and each action by its conditions. For example, 8 + 296 =
// 304 for the first state, + 136 = 440 for its first action, + 268 = 708 and + 272 = 980 for that
// action's two conditions, matching SampleAt.
Bytes SampleRulesFile(uint32_t link) {
  Bytes b;
  AppendWord(b, 3);
  AppendWord(b, 3);
  Image alpha(296);
  alpha.Text(0, "alpha").Word(32, link).Word(36, 2).Text(40, "Cost centre").Text(264, kUDN8);
  Append(b, alpha.bytes);
  Append(b, StateRecord("\\Approvers", 2, link));
  Append(b, ActionRecord(1, 2, "2", link));
  Append(b, ConditionRecord(1, 1, 1, 1, "1"));
  Append(b, ConditionRecord(1, 15, 8, 0, "caf\xE9"));
  Append(b, ActionRecord(1, 1, "2048", link));
  Append(b, ConditionRecord(4, 0, 0, 0, ""));
  Append(b, StateRecord("boss@example.invalid", 1, link));
  Append(b, ActionRecord(14, 1, kParams, link));
  Append(b, ConditionRecord(1, 13, 7, 1, kOp2));
  Append(b, RouteRecord(kRefunds, 1, link));
  Append(b, StateRecord(kLongUser, 0, link));
  Image zeta(296);
  // Zeta has no states, and "Three" at 104 is UDN3 (40 + 2 × 32).
  zeta.Text(0, "Zeta").Word(32, link).Word(36, 0).Text(104, "Three");
  Append(b, zeta.bytes);
  return b;
}

// Holds the same tree as the rules file without fixed-size records or link words: text fields as
// AppendText writes them, and counts and numbers as words, in the same depth-first order.
Bytes SampleCompressedFile() {
  Bytes b;
  AppendWord(b, 3);
  AppendWord(b, 3);
  AppendText(b, "alpha");
  AppendWord(b, 2);
  AppendText(b, "Cost centre");
  // UDN2 to UDN7 are empty and sit between UDN1 and UDN8.
  for (int i = 2; i <= 7; ++i) AppendText(b, "");
  AppendText(b, kUDN8);
  AppendText(b, "\\Approvers");
  AppendWord(b, 2);
  // An action is its cmd, its condition count and its params; each condition that follows is
  // opType, op1, comparator, isAndJoin and op2.
  AppendWord(b, 1), AppendWord(b, 2), AppendText(b, "2");
  AppendWord(b, 1), AppendWord(b, 1), AppendWord(b, 1), AppendWord(b, 1), AppendText(b, "1");
  AppendWord(b, 1), AppendWord(b, 15), AppendWord(b, 8), AppendWord(b, 0), AppendText(b, "caf\xE9");
  AppendWord(b, 1), AppendWord(b, 1), AppendText(b, "2048");
  AppendWord(b, 4), AppendWord(b, 0), AppendWord(b, 0), AppendWord(b, 0), AppendText(b, "");
  AppendText(b, "boss@example.invalid");
  AppendWord(b, 1);
  AppendWord(b, 14), AppendWord(b, 1), AppendText(b, kParams);
  AppendWord(b, 1), AppendWord(b, 13), AppendWord(b, 7), AppendWord(b, 1), AppendText(b, kOp2);
  AppendText(b, kRefunds);
  AppendWord(b, 1);
  for (int i = 1; i <= 8; ++i) AppendText(b, "");  // eight single NUL bytes
  AppendText(b, kLongUser);
  // No actions, so the next bytes begin route Zeta.
  AppendWord(b, 0);
  AppendText(b, "Zeta");
  AppendWord(b, 0);
  // UDN1 and UDN2 are empty, UDN3 is "Three", and UDN4 to UDN8 follow as empty texts.
  AppendText(b, ""), AppendText(b, ""), AppendText(b, "Three");
  for (int i = 4; i <= 8; ++i) AppendText(b, "");
  return b;
}

// Checks a chosen subset of the fields rather than every one, stopping at the first count that
// differs.
void ExpectSampleRoutes() {
  ASSERT_EQ(GetRouteCount(), 3);
  Route *alpha = GetRouteN(0);
  EXPECT_STREQ(alpha->name, "alpha");
  EXPECT_STREQ(alpha->UDN1, "Cost centre");
  EXPECT_STREQ(alpha->UDN8, kUDN8.c_str());
  ASSERT_EQ(alpha->stateCount, 2);
  RouteState &approvers = alpha->states[0];
  EXPECT_STREQ(approvers.username, "\\Approvers");
  ASSERT_EQ(approvers.actionCount, 2);
  EXPECT_EQ(approvers.actions[0].cmd, 1);
  EXPECT_STREQ(approvers.actions[0].params, "2");
  ASSERT_EQ(approvers.actions[0].conditionCount, 2);
  const Condition &c = approvers.actions[0].conditions[1];
  EXPECT_EQ(c.opType, 1);
  EXPECT_EQ(c.op1, 15);
  EXPECT_EQ(c.comparator, 8);
  EXPECT_EQ(c.isAndJoin, 0);
  EXPECT_STREQ(c.op2, "caf\xE9");
  EXPECT_STREQ(approvers.actions[1].params, "2048");
  ASSERT_EQ(approvers.actions[1].conditionCount, 1);
  EXPECT_EQ(approvers.actions[1].conditions[0].opType, 4);
  RouteState &boss = alpha->states[1];
  EXPECT_STREQ(boss.username, "boss@example.invalid");
  ASSERT_EQ(boss.actionCount, 1);
  EXPECT_EQ(boss.actions[0].cmd, 14);
  EXPECT_STREQ(boss.actions[0].params, kParams.c_str());
  ASSERT_EQ(boss.actions[0].conditionCount, 1);
  EXPECT_STREQ(boss.actions[0].conditions[0].op2, kOp2.c_str());

  Route *refunds = GetRouteN(1);
  EXPECT_STREQ(refunds->name, kRefunds.c_str());
  ASSERT_EQ(refunds->stateCount, 1);
  EXPECT_STREQ(refunds->states[0].username, kLongUser.c_str());
  EXPECT_EQ(refunds->states[0].actionCount, 0);
  // Routes and states with a count of zero must keep a null array rather than an empty allocation.
  EXPECT_EQ(refunds->states[0].actions, nullptr);

  Route *zeta = GetRouteN(2);
  EXPECT_STREQ(zeta->name, "Zeta");
  EXPECT_EQ(zeta->stateCount, 0);
  EXPECT_EQ(zeta->states, nullptr);
  EXPECT_STREQ(zeta->UDN3, "Three");
  EXPECT_STREQ(zeta->UDN1, "");
}
