#include "tests/server/handlers/changing_rules.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

struct CondRecord {
  uint32_t opType, op1, comparator, isAndJoin;
  std::string op2;
};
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
constexpr uint32_t kCompare = 1, kResponse = 1, kEqual = 1;
constexpr uint32_t kGoto = 1, kQuery = 2;

CondRecord ResponseIs(int response) {
  return {kCompare, kResponse, kEqual, 0, std::to_string(response)};
}

// A zero-filled record with texts and words put at offsets.
struct Record {
  explicit Record(size_t size) : bytes(size, '\0') {}
  Record &Text(size_t at, const std::string &text) {
    bytes.replace(at, text.size(), text);
    return *this;
  }
  Record &Word(size_t at, uint32_t value) {
    for (size_t i = 0; i < 4; i++) bytes[at + i] = static_cast<char>(value >> (8 * i));
    return *this;
  }
  std::string bytes;
};

}  // namespace

std::string ChangingRulesFile() {
  const std::vector<RouteRecord> routes = {
      {"Approval",
       {{"alice",
         {{kGoto, "2", {ResponseIs(1)}},
          {kGoto, "2048", {ResponseIs(2)}},
          {kQuery, "", {ResponseIs(3)}}}},
        {"bob", {{kGoto, "1024", {ResponseIs(1)}}, {kGoto, "2048", {ResponseIs(2)}}}}}},
      {"Auto",
       {{"##AUTOACCEPT##", {{kGoto, "2", {}}}}, {"carol", {{kGoto, "1024", {ResponseIs(1)}}}}}},
      {"Default", {{"admin", {{kGoto, "1024", {ResponseIs(1)}}}}}},
      {"Quiet", {{"nobody@example.invalid", {}}}},
  };
  std::string file = Record(8).Word(0, 3).Word(4, static_cast<uint32_t>(routes.size())).bytes;
  for (const RouteRecord &r : routes) {
    file += Record(296).Text(0, r.name).Word(36, static_cast<uint32_t>(r.states.size())).bytes;
    for (const StateRecord &s : r.states) {
      file +=
          Record(136).Text(0, s.username).Word(132, static_cast<uint32_t>(s.actions.size())).bytes;
      for (const ActionRecord &a : s.actions) {
        file += Record(268)
                    .Word(0, a.cmd)
                    .Word(8, static_cast<uint32_t>(a.conditions.size()))
                    .Text(12, a.params)
                    .bytes;
        for (const CondRecord &c : a.conditions)
          file += Record(272)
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
