/*
 * Builds a rules-file image from nested literal records and writes it to a path. Routes hold
 * states, states hold actions and actions hold conditions; FileOf writes the header with the route
 * count, then walks the tree depth first. Each record is a fixed-size zero-filled image: 296 bytes
 * for a route, 136 for a state, 268 for an action and 272 for a condition. Each parent's record
 * carries the count of the children that follow it directly, so the order of the vectors is the
 * order in the file.
 */
#include "tests/server/rules/engine/engine_rules.h"

#include <cstdint>
#include <vector>

#include "tests/server/rules/rules_fixture.h"

namespace {

// The four words go to offsets 0, 4, 8 and 12 of the condition record, and op2 is written as text
// at offset 16.
struct CondRecord {
  uint32_t opType, op1, comparator, isAndJoin;
  std::string op2;
};
// The action record comes first in the file, followed at once by the records of its conditions.
struct ActionRecord {
  uint32_t cmd;
  std::string params;
  std::vector<CondRecord> conditions;
};
struct StateRecord {
  std::string username;
  std::vector<ActionRecord> actions;
};
struct RouteRecord {
  std::string name;
  std::vector<StateRecord> states;
};

// Word values of the file, as the layout numbers them.
constexpr uint32_t kCompare = 1;
// kResponse and kEqual share the value 1 with kCompare and kGoto because each constant names a
// value of a different field.
constexpr uint32_t kResponse = 1, kStatus = 7, kUser1 = 15;
constexpr uint32_t kEqual = 1, kGreater = 5;
constexpr uint32_t kGoto = 1, kQuery = 2, kSetComment = 3, kSetUser2 = 5, kSetUser3 = 6,
                   kExecute = 13, kChangeRoute = 14;

// Builds an equality comparison on the response operand, with the number as text; ResponseIs(3)
// gives {1, 1, 1, 0, "3"}, and andJoin stays 0 unless it is passed.
CondRecord ResponseIs(int response, uint32_t andJoin = 0) {
  return {kCompare, kResponse, kEqual, andJoin, std::to_string(response)};
}

// For one route with one state holding two actions of one condition each, the image is 8 + 296 +
// 136 + 2 × (268 + 272) = 1520 bytes.
Bytes FileOf(const std::vector<RouteRecord> &routes) {
  Bytes b = RulesHeader(static_cast<uint32_t>(routes.size()));
  for (const RouteRecord &r : routes) {
    // Name at offset 0 and state count at offset 36; every other byte of the route record stays
    // zero.
    Append(b, Image(296).Text(0, r.name).Word(36, static_cast<uint32_t>(r.states.size())).bytes);
    for (const StateRecord &s : r.states) {
      Append(
          b,
          Image(136).Text(0, s.username).Word(132, static_cast<uint32_t>(s.actions.size())).bytes);
      for (const ActionRecord &a : s.actions) {
        // Command at 0, condition count at 8 and params text at 12; the word at offset 4 is left
        // zero.
        Append(b, Image(268)
                      .Word(0, a.cmd)
                      .Word(8, static_cast<uint32_t>(a.conditions.size()))
                      .Text(12, a.params)
                      .bytes);
        // Conditions go directly after their own action and before the next action's record.
        for (const CondRecord &c : a.conditions)
          Append(b, Image(272)
                        .Word(0, c.opType)
                        .Word(4, c.op1)
                        .Word(8, c.comparator)
                        .Word(12, c.isAndJoin)
                        .Text(16, c.op2)
                        .bytes);
      }
    }
  }
  return b;
}

}  // namespace

// Writes eleven routes in the order listed, unsorted, so any sorting seen after a load is the
// loader's work.
void WriteEngineRules(const std::string &path) {
  // Chain has two states whose names differ only in case, several actions carry empty condition
  // lists, and Spend's first action joins a response check (andJoin 1) to a greater-than test on
  // kUser1. Fields uses command 15, which has no named constant, and a condition whose comparator
  // is 0.
  const std::vector<RouteRecord> routes = {
      {"Approval",
       {{"alice",
         {{kGoto, "2", {ResponseIs(1)}},
          {kGoto, "2048", {ResponseIs(2)}},
          {kQuery, "", {ResponseIs(3)}}}},
        {"bob",
         {{kGoto, "1024", {ResponseIs(1), ResponseIs(7)}}, {kGoto, "2048", {ResponseIs(2)}}}}}},
      {"Chain",
       {{"alice", {{kGoto, "2", {ResponseIs(1)}}}},
        {"##AUTOACCEPT##", {{kGoto, "3", {}}}},
        {"##autoaccept##", {{kSetComment, "checked", {}}, {kGoto, "4", {}}}},
        {"carol", {{kGoto, "1024", {ResponseIs(1)}}}}}},
      {"Group",
       {{"\\Managers", {{kGoto, "1024", {ResponseIs(1)}}, {kGoto, "2048", {ResponseIs(2)}}}}}},
      {"Spend",
       {{"alice",
         {{kGoto, "2", {ResponseIs(1, 1), {kCompare, kUser1, kGreater, 1, "1000"}}},
          {kGoto, "3", {ResponseIs(1)}}}},
        {"admin", {}},
        {"bob", {}}}},
      {"Transfer",
       {{"alice",
         {{kChangeRoute, "approval", {ResponseIs(1)}},
          {kChangeRoute, "Nowhere", {ResponseIs(2)}}}}}},
      {"Loop",
       {{"alice", {{kGoto, "2", {ResponseIs(1)}}}}, {"##AUTOACCEPT##", {{kGoto, "2", {}}}}}},
      {"Computed",
       {{"alice",
         {{kGoto, "`plendra -target`", {ResponseIs(1)}},
          {kGoto, "7", {ResponseIs(2)}},
          {kChangeRoute, "`plendra -route`", {ResponseIs(3)}}}},
        {"bob", {}}}},
      {"Desk",
       {{"alice", {{kGoto, "2", {ResponseIs(1)}}, {kGoto, "3", {ResponseIs(2)}}}},
        {"olga", {}},
        {"\\Desk", {}}}},
      {"Lost", {{"alice", {{kGoto, "2", {ResponseIs(1)}}}}, {"\\Nowhere", {}}}},
      {"Fields",
       {{"alice",
         {{kSetUser3, "`plendra -long`", {}},
          {kSetUser2, "second", {}},
          {kExecute, "true", {}},
          {kGoto, "2", {ResponseIs(1)}},
          {15, "", {ResponseIs(3)}},
          {kGoto, "3", {{kCompare, kStatus, 0, 0, "1"}}}}},
        {"dora", {}},
        {"bob", {}}}},
      {"Auto", {{"##AUTOACCEPT##", {{kGoto, "1024", {}}}}}},
  };
  // The whole image is built in memory before one write, so the file never holds a partial image.
  WriteBytes(path, FileOf(routes));
}
