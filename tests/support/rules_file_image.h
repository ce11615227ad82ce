// Test helper: an authrules.dat built from routes, its bytes typed from the
// file layout (never by the rules writer), so that the rules a test walks
// are read by the code under test as an installation's file would be:
//
//   header 8: version 3, routeCount
//   route  296: name@0[32], link@32, stateCount@36, UDN1@40 .. UDN8@264 [32]
//   state  136: username@0[128], link@128, actionCount@132
//   action 268: cmd@0, link@4, conditionCount@8, params@12[256]
//   cond   272: opType@0, op1@4, comparator@8, isAndJoin@12, op2@16[256]
//
// Each record follows its parent: a route, then each of its states, each
// state followed by its actions, each action by its conditions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvixtest {

struct RuleCondition {
  uint32_t opType, op1, comparator, isAndJoin;
  std::string op2;
};
struct RuleAction {
  uint32_t cmd;
  std::string params;
  std::vector<RuleCondition> conditions;
};
struct RuleState {
  std::string username;
  std::vector<RuleAction> actions;
};
struct RuleRoute {
  std::string name;
  std::vector<RuleState> states;
};

// Word values of the file, as the layout numbers them.
constexpr uint32_t kRuleCompare = 1;
constexpr uint32_t kRuleResponse = 1, kRuleStatus = 7, kRuleUser1 = 15;
constexpr uint32_t kRuleEqual = 1, kRuleGreater = 5;
constexpr uint32_t kRuleGoto = 1, kRuleQuery = 2, kRuleSetComment = 3, kRuleSetUser2 = 5,
                   kRuleSetUser3 = 6, kRuleExecute = 13, kRuleChangeRoute = 14;

// RESPONSE = response, AND-joined to the next condition when andJoin is 1.
inline RuleCondition ResponseIs(int response, uint32_t andJoin = 0) {
  return {kRuleCompare, kRuleResponse, kRuleEqual, andJoin, std::to_string(response)};
}

// The route "Approval" that the handlers' and the engine's tests share:
//   1 alice: GOTO 2 [RESPONSE = 1]; GOTO 2048 [RESPONSE = 2];
//            QUERY STATE [RESPONSE = 3]
//   2 bob:   GOTO 1024 [RESPONSE = 1 or RESPONSE = 7]; GOTO 2048 [RESPONSE = 2]
inline RuleRoute ApprovalRoute() {
  return {"Approval",
          {{"alice",
            {{kRuleGoto, "2", {ResponseIs(1)}},
             {kRuleGoto, "2048", {ResponseIs(2)}},
             {kRuleQuery, "", {ResponseIs(3)}}}},
           {"bob",
            {{kRuleGoto, "1024", {ResponseIs(1), ResponseIs(7)}},
             {kRuleGoto, "2048", {ResponseIs(2)}}}}}};
}

// A zero-filled record with texts and words put at offsets.
struct RuleRecord {
  explicit RuleRecord(size_t size) : bytes(size, '\0') {}
  RuleRecord &Text(size_t at, const std::string &text) {
    bytes.replace(at, text.size(), text);
    return *this;
  }
  RuleRecord &Word(size_t at, uint32_t value) {
    for (size_t i = 0; i < 4; i++) bytes[at + i] = static_cast<char>(value >> (8 * i));
    return *this;
  }
  std::string bytes;
};

// The whole file of the routes.
inline std::string RulesFileImage(const std::vector<RuleRoute> &routes) {
  std::string file = RuleRecord(8).Word(0, 3).Word(4, static_cast<uint32_t>(routes.size())).bytes;
  for (const RuleRoute &r : routes) {
    file += RuleRecord(296).Text(0, r.name).Word(36, static_cast<uint32_t>(r.states.size())).bytes;
    for (const RuleState &s : r.states) {
      file += RuleRecord(136)
                  .Text(0, s.username)
                  .Word(132, static_cast<uint32_t>(s.actions.size()))
                  .bytes;
      for (const RuleAction &a : s.actions) {
        file += RuleRecord(268)
                    .Word(0, a.cmd)
                    .Word(8, static_cast<uint32_t>(a.conditions.size()))
                    .Text(12, a.params)
                    .bytes;
        for (const RuleCondition &c : a.conditions)
          file += RuleRecord(272)
                      .Word(0, c.opType)
                      .Word(4, c.op1)
                      .Word(8, c.comparator)
                      .Word(12, c.isAndJoin)
                      .Text(16, c.op2)
                      .bytes;
      }
    }
  }
  return file;
}

}  // namespace orvixtest
