// The state map: statemap.dat against images typed from its layout, the
// checks on what it holds, and its conversion into routes and rules.
#include "server/rules/state_map.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "server/model/route_list.h"
#include "server/model/route_model.h"
#include "server/rules/rules_file.h"
#include "server/rules/rules_options.h"
#include "server/rules/state_map_convert.h"
#include "tests/server/rules/rules_fixture.h"
#include "tests/support/log_capture.h"

namespace {

// One 356-byte record; the two ranges the server does not interpret are
// filled with a pattern that must come back unchanged.
Bytes Record(const std::string &route, uint32_t version, uint32_t state,
             const std::string &recipient, uint32_t accept, uint32_t reject, uint32_t query) {
  // The offsets follow the record layout: the name at 0 (32 bytes), the version at 32, the state
  // at 36, the recipient at 72 (128 bytes, up to 200), then the accept, reject and query words at
  // 200, 204 and 208.
  Image image(356);
  image.Text(0, route).Word(32, version).Word(36, state).Text(72, recipient);
  image.Word(200, accept).Word(204, reject).Word(208, query);
  // Bytes 40 to 71 and 212 to 355 get distinct non-zero patterns. A reader or writer that zeroes
  // or shifts them would change the round-trip image compared in the first test.
  for (size_t i = 0; i < 32; ++i) image.bytes[40 + i] = static_cast<unsigned char>(0xA0 + i);
  for (size_t i = 0; i < 144; ++i) image.bytes[212 + i] = static_cast<unsigned char>(i * 7 + 1);
  return image.bytes;
}

// The file is an 8-byte header of version and count words, followed by the records as given. The
// count is written as passed, so a caller can make it disagree with the records.
Bytes MapFile(uint32_t version, uint32_t count, const std::vector<Bytes> &records) {
  Bytes b;
  AppendWord(b, version);
  AppendWord(b, count);
  for (const Bytes &r : records) Append(b, r);
  return b;
}

class StateMap : public RulesTest {
 protected:
  // The state map cache is global, so it is freed before the base teardown; otherwise a map loaded
  // here would still be present in the next test.
  void TearDown() override {
    FreeStateMapCache();
    RulesTest::TearDown();
  }
  // The path is built from home_, not from the rules options, so it still names the original file
  // after a test moves homeDir.
  std::string MapPath() const { return home_ + "statemap.dat"; }
  // Writes a version-1 file whose count matches the records, then loads it into the cache; the
  // helper fails with the captured log if the load does not return 0.
  void PutMap(const std::vector<Bytes> &records) {
    WriteBytes(MapPath(), MapFile(1, uint32_t(records.size()), records));
    ASSERT_EQ(LoadStateMapCache(), 0) << log_.Text();
  }
};

TEST_F(StateMap, TheFileIsReadAndWrittenAsItsLayoutSays) {
  const std::vector<Bytes> records = {Record("Invoices", 3, 1, "alice", 2, 2048, 4097),
                                      Record("Invoices", 3, 2, "\\Buyers", 1024, 2048, 4098)};
  const Bytes file = MapFile(1, 2, records);
  WriteBytes(MapPath(), file);
  std::vector<StateMapEntry> entries;
  // The result is the record count, and entries[1] is the second record of the file, so records
  // keep their file order.
  ASSERT_EQ(ReadStateMapFile(MapPath(), &entries), 2);
  EXPECT_EQ(StateMapRouteName(entries[1]), "Invoices");
  EXPECT_EQ(entries[1].routeVersion, 3);
  EXPECT_EQ(entries[1].stateNumber, 2);
  EXPECT_EQ(StateMapRecipient(entries[1]), "\\Buyers");
  EXPECT_EQ(entries[1].acceptNext, 1024);
  EXPECT_EQ(entries[1].rejectNext, 2048);
  EXPECT_EQ(entries[1].queryNext, 4098);

  // Written back, every byte is where it was, the uninterpreted ones too.
  ASSERT_EQ(remove(MapPath().c_str()), 0);
  // The file was removed first, so the bytes compared next can only come from this write; the
  // write also fills the cache with the two entries.
  ASSERT_EQ(WriteStateMapFile(entries), 0);
  EXPECT_EQ(ReadBytes(MapPath()), file);
  ASSERT_NE(GetStateMapCache(), nullptr);
  EXPECT_EQ(GetStateMapCache()->size(), 2u);

  // An empty map is a file of version 1 and count 0, and no cache.
  ASSERT_EQ(WriteStateMapFile({}), 0);
  // Even an empty write produces a file (just the 8-byte header), but it leaves the cache null.
  EXPECT_EQ(ReadBytes(MapPath()), MapFile(1, 0, {}));
  EXPECT_EQ(GetStateMapCache(), nullptr);
}

TEST_F(StateMap, WhatTheFileHoldsIsCheckedBeforeItIsTrusted) {
  const Bytes one = Record("R", 1, 1, "alice", 2, 2, 2);
  // One byte short of a whole record; this must count as a truncated record, not be read as one.
  Bytes shortRecord = MapFile(1, 1, {one});
  shortRecord.resize(shortRecord.size() - 1);
  struct Case {
    const char *what;
    Bytes file;
    int result;
  } cases[] = {
      {"empty map", MapFile(1, 0, {}), 0},
      {"short header", Bytes(6, 0), -1},
      {"version 0", MapFile(0, 1, {one}), -1},
      {"version 2", MapFile(2, 1, {one}), -2},
      {"version 77", MapFile(77, 1, {one}), -2},
      {"a count the bytes cannot hold", MapFile(1, 3, {one, one}), -4},
      {"a count near 2^32", MapFile(1, 0xFFFFFFF0u, {one}), -4},
      {"the last record cut short", shortRecord, -4},
  };
  // For every case, the read must leave entries empty, and the start-up load of the same file must
  // give the same negative code, or 0 for the empty map.
  for (const Case &c : cases) {
    WriteBytes(MapPath(), c.file);
    std::vector<StateMapEntry> entries;
    // For the count near 2^32, 0xFFFFFFF0 records of 356 bytes need more than 32 bits of size, yet
    // the expected result is the same -4 as the plain over-count.
    EXPECT_EQ(ReadStateMapFile(MapPath(), &entries), c.result) << c.what;
    EXPECT_TRUE(entries.empty()) << c.what;
    // The start-up's load passes a failure on and keeps no map.
    EXPECT_EQ(LoadStateMapCache(), c.result < 0 ? c.result : 0) << c.what;
    EXPECT_EQ(GetStateMapCache(), nullptr) << c.what;
  }
  ASSERT_EQ(remove(MapPath().c_str()), 0);
  // A missing file is not an error at start-up.
  EXPECT_EQ(LoadStateMapCache(), 0) << "no file, no map";
  // A FIFO with no writer sits at the map's path; a blocking open for reading would wait, so the
  // load must refuse it with -1.
  ASSERT_EQ(mkfifo(MapPath().c_str(), 0600), 0);
  EXPECT_EQ(LoadStateMapCache(), -1) << "a FIFO is not read (and does not block)";
}

TEST_F(StateMap, AMapThatCannotBeWrittenLeavesFileAndCacheAsTheyWere) {
  PutMap({Record("Kept", 1, 1, "alice", 2, 2, 2)});
  const Bytes before = ReadBytes(MapPath());
  // The map's folder is now one that does not exist.
  RulesOptions options = GetRulesOptions();
  // Only homeDir changes, so the write targets a folder that does not exist, while MapPath still
  // names the old file.
  options.homeDir = home_ + "missing/";
  SetRulesOptions(options);
  EXPECT_EQ(WriteStateMapFile({}), -1);
  ASSERT_NE(GetStateMapCache(), nullptr);
  EXPECT_EQ(StateMapRouteName(GetStateMapCache()->at(0)), "Kept");
  EXPECT_EQ(ReadBytes(MapPath()), before);
}

// The route Invoices of version 3 with its states out of order, and the
// route Orders of version 1.
TEST_F(StateMap, ConvertsIntoRoutesWhoseActionsFollowTheNextStates) {
  // State 2 comes first in the file, yet the converted route lists alice (state 1) first, so
  // states are ordered by number.
  PutMap({Record("Invoices", 3, 2, "\\Buyers", 1024, 2048, 4097),
          Record("Invoices", 3, 1, "alice", 2, 2048, 4097),
          Record("Orders", 1, 1, "bob", 1024, 2048, 4096 + 1)});
  ASSERT_EQ(ConvertRules(), 0) << log_.Text();
  // The rules file was written, and loads into the same routes.
  ASSERT_EQ(GetRulesFileVersion(RulesPath().c_str()), 3);
  FreeRouteList();
  ASSERT_EQ(LoadRulesFile(RulesPath().c_str()), 0) << log_.Text();
  ASSERT_EQ(GetRouteCount(), 2);
  EXPECT_EQ(FindRoute("Invoices"), nullptr) << "version 3 names the route Invoices V3";
  Route *invoices = FindRoute("Invoices V3");
  ASSERT_NE(invoices, nullptr);
  ASSERT_EQ(invoices->stateCount, 2);
  EXPECT_STREQ(invoices->states[0].username, "alice");
  EXPECT_STREQ(invoices->states[1].username, "\\Buyers");

  // State 1 has next states accept 2, reject 2048 and query 4097. Values below 4096 become a GOTO
  // with the number itself; 4097 becomes a QUERY of 4097 - 4096 = 1.
  struct Expected {
    int cmd;
    const char *params;
  } first[] = {
      {ACTION_CMD_GOTO_STATE, "2"}, {ACTION_CMD_GOTO_STATE, "2048"}, {ACTION_CMD_QUERY_STATE, "1"}};
  const RouteState &state = invoices->states[0];
  ASSERT_EQ(state.actionCount, 3);
  // Each action carries one AND-joined condition comparing the response with 1, 2 or 3, in the
  // order accept, reject, query.
  for (int i = 0; i < 3; ++i) {
    const Action &a = state.actions[i];
    EXPECT_EQ(a.cmd, first[i].cmd) << i;
    EXPECT_STREQ(a.params, first[i].params) << i;
    ASSERT_EQ(a.conditionCount, 1) << i;
    const Condition &c = a.conditions[0];
    EXPECT_EQ(c.opType, CONDITION_OP_COMPARE);
    EXPECT_EQ(c.op1, ACTION_OP_RESPONSE);
    EXPECT_EQ(c.comparator, COMPARATOR_EQUAL);
    EXPECT_EQ(c.isAndJoin, 1);
    EXPECT_EQ(std::string(c.op2), std::to_string(i + 1));
  }
  Route *orders = FindRoute("Orders");
  ASSERT_NE(orders, nullptr) << "version 1 keeps the name";
  ASSERT_EQ(orders->stateCount, 1);
  EXPECT_STREQ(orders->states[0].actions[2].params, "1");
  // Invoices has states 1 and 2 and Orders has state 1, so validation has nothing to warn about.
  EXPECT_EQ(log_.Text().find("ValidateStateMapCache"), std::string::npos) << log_.Text();
}

TEST_F(StateMap, ARouteWithoutStateOneIsWarnedAboutAndStillConverted) {
  // States 2 and 4: validation reports the missing state 1 and the gap at 3, yet conversion still
  // returns 0.
  PutMap({Record("Late", 1, 2, "carol", 3, 2048, 4096 + 2),
          Record("Late", 1, 4, "dave", 1024, 2048, 4096 + 4)});
  ASSERT_EQ(ConvertRules(), 0);
  std::string log = log_.Text();
  EXPECT_NE(
      log.find(
          "ValidateStateMapCache: Route Late first state is 2 not 1, will not convert correctly"),
      std::string::npos);
  EXPECT_NE(
      log.find(
          "ValidateStateMapCache: Route Late does not have sequential states, missing state 3"),
      std::string::npos);
  EXPECT_NE(
      log.find("ConvertRules:Possible problem with route Late, it couldnt be found (no state 1)"),
      std::string::npos);
  Route *late = FindRoute("Late");
  ASSERT_NE(late, nullptr);
  ASSERT_EQ(late->stateCount, 2);
  EXPECT_STREQ(late->states[0].username, "carol") << "its first state is the record of state 2";
}

// The largest and smallest 32-bit numbers convert like any other: the
// state after 2147483647 is reported missing, not wrapped round.
TEST_F(StateMap, NumbersAtTheEdgesOfTheirRangeConvertWithoutOverflow) {
  // Two Edge records share state 2147483647. Low holds 0x80000000 and 0x80000001, read as
  // -2147483648 and -2147483647, which are consecutive.
  PutMap({Record("Edge", 1, 2147483647, "alice", 2147483647, 0x80000000, 4096),
          Record("Edge", 1, 2147483647, "bob", 1024, 2048, 4097),
          Record("Low", 1, 0x80000000, "carol", 1024, 2048, 4097),
          Record("Low", 1, 0x80000001, "dave", 1024, 2048, 4097)});
  ASSERT_EQ(ConvertRules(), 0) << log_.Text();
  std::string log = log_.Text();
  const char *lines[] = {
      "Route Edge first state is 2147483647 not 1, will not convert correctly",
      "Route Edge does not have sequential states, missing state 2147483648\n",
      "Route Low first state is -2147483648 not 1, will not convert correctly",
  };
  for (const char *line : lines)
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  // Low's states differ by one, so no gap may be reported even though they are negative.
  EXPECT_EQ(log.find("Route Low does not have sequential states"), std::string::npos) << log;

  Route *edge = FindRoute("Edge");
  ASSERT_NE(edge, nullptr);
  // Duplicate state numbers still give two states.
  ASSERT_EQ(edge->stateCount, 2);
  const RouteState &first = edge->states[0];
  // Accept 2147483647 becomes QUERY 2147483647 - 4096 = 2147479551. Reject 0x80000000 is negative
  // and stays a GOTO of -2147483648. Query 4096 becomes QUERY 0.
  ASSERT_EQ(first.actionCount, 3);
  EXPECT_EQ(first.actions[0].cmd, ACTION_CMD_QUERY_STATE);
  EXPECT_STREQ(first.actions[0].params, "2147479551");
  EXPECT_EQ(first.actions[1].cmd, ACTION_CMD_GOTO_STATE);
  EXPECT_STREQ(first.actions[1].params, "-2147483648");
  EXPECT_EQ(first.actions[2].cmd, ACTION_CMD_QUERY_STATE);
  EXPECT_STREQ(first.actions[2].params, "0");
  ASSERT_NE(FindRoute("Low"), nullptr);
  EXPECT_EQ(FindRoute("Low")->stateCount, 2);
}

TEST_F(StateMap, TextsAreBoundedByTheirFields) {
  // No NUL in either field: the name is its first 31 bytes, the recipient
  // its first 127.
  PutMap({Record(std::string(32, 'N'), 1, 1, std::string(128, 'r'), 1024, 2048, 4097)});
  ASSERT_EQ(ConvertRules(), 0) << log_.Text();
  Route *route = FindRoute(std::string(31, 'N').c_str());
  ASSERT_NE(route, nullptr);
  EXPECT_EQ(std::string(route->states[0].username), std::string(127, 'r'));
}

TEST_F(StateMap, AFailedConversionLeavesNoRoutesAndTheRulesFileAlone) {
  // The existing rules file's bytes are kept, so each failure below can be shown to have left it
  // unchanged.
  const Bytes rules = RulesHeader(0);
  WriteBytes(RulesPath(), rules);
  // No statemap.dat exists yet in this test.
  EXPECT_EQ(ConvertRules(), -1) << "no map";

  // "Long route name of 28 chars" + " V2" is longer than 31 characters.
  PutMap({Record("Ok", 1, 1, "alice", 1024, 2048, 4097),
          Record(std::string(29, 'L'), 2, 1, "bob", 1024, 2048, 4097)});
  // The long name plus its version suffix does not fit, so the whole conversion fails with -6, and
  // even the valid route Ok is not kept.
  EXPECT_EQ(ConvertRules(), -6);
  EXPECT_EQ(GetRouteCount(), 0);
  EXPECT_EQ(ReadBytes(RulesPath()), rules);

  // The rules file cannot be replaced: a folder stands in its place.
  PutMap({Record("Ok", 1, 1, "alice", 1024, 2048, 4097)});
  ASSERT_EQ(remove(RulesPath().c_str()), 0);
  ASSERT_EQ(mkdir(RulesPath().c_str(), 0755), 0);
  // With a directory at the rules path the save fails with -4, and the converted routes are
  // dropped from the route list.
  EXPECT_EQ(ConvertRules(), -4);
  EXPECT_EQ(GetRouteCount(), 0);
  EXPECT_NE(log_.Text().find("ConvertRules:Error saving converted rules to file"),
            std::string::npos);
}

}  // namespace
