// The loader against damaged files: every prefix of a good file, cuts in
// each kind of record, counts far beyond the file, fields without a NUL,
// other versions and things that are not rules files. Run under the
// sanitizers, these also show that nothing is overread or over-allocated.
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "server/model/route_list.h"
#include "server/model/route_model.h"
#include "server/rules/rules_file.h"
#include "tests/server/rules/rules_fixture.h"
#include "tests/server/rules/sample_rules.h"
#include "tests/support/hang_guard.h"
#include "tests/support/log_capture.h"

namespace {

class RulesLoader : public RulesTest {
 protected:
  // Each call overwrites the same rules path, so a case never sees an earlier case's file.
  int LoadBytes(const Bytes &bytes) {
    WriteBytes(RulesPath(), bytes);
    return LoadRulesFile(RulesPath().c_str());
  }
};

// One route holding one state holding one action holding one condition,
// each count replaceable; the records after a replaced count are left out.
Bytes Nested(uint32_t states, uint32_t actions, uint32_t conditions) {
  Bytes b = RulesHeader(1);
  Append(b, Image(296).Text(0, "nest").Word(36, states).bytes);
  // Any count other than 1 ends the image right after that count, so the loader must either read
  // past the end or reject the count.
  if (states != 1) return b;
  Append(b, Image(136).Text(0, "alice").Word(132, actions).bytes);
  if (actions != 1) return b;
  Append(b, Image(268).Word(0, 1).Word(8, conditions).Text(12, "2").bytes);
  if (conditions != 1) return b;
  // A condition record whose first word is 4 and whose other bytes are zero.
  Append(b, Image(272).Word(0, 4).bytes);
  return b;
}

// Every length from 0 to size − 1 must fail with a negative code, leave no routes and keep the
// time stamp of the good load done first.
TEST_F(RulesLoader, EveryPrefixOfAGoodFileFailsAndLeavesNoRoutes) {
  Bytes good = SampleRulesFile();
  ASSERT_EQ(LoadBytes(good), 0);
  uint32_t stamp = GetRulesFileTimeStamp();
  ASSERT_NE(stamp, 0u);
  for (size_t n = 0; n < good.size(); ++n) {
    Bytes prefix(good.begin(), good.begin() + static_cast<long>(n));
    int result = LoadBytes(prefix);
    ASSERT_LT(result, 0) << "prefix of " << n << " bytes";
    ASSERT_EQ(GetRouteCount(), 0) << n;
    ASSERT_EQ(FindRoute("alpha"), nullptr) << n;
    ASSERT_EQ(GetRulesFileTimeStamp(), stamp) << n;
  }
}

// The code depends on the record type the cut falls in: -3 in the header, -16 in a route, -21 in a
// state, -31 in an action and -41 in a condition. A cut at alphaState2 + 135 leaves that 136-byte
// state one byte short, and alphaCond3 + 271 does the same to a 272-byte condition.
TEST_F(RulesLoader, ACutGivesTheCodeOfTheRecordItFallsInNestedByLevel) {
  struct Case {
    size_t cut;
    int result;
    const char *line;
  } cases[] = {
      {4, -3, "Error during reading header of routes and rules file"},
      {SampleAt::alpha, -16, "Error reading route from rules and routes file"},
      {SampleAt::alpha + 100, -16, "Error reading route from rules and routes file"},
      {SampleAt::alphaState1, -21, "ReadRouteStateFromFile:Unable to read route state"},
      {SampleAt::alphaAction0 + 60, -31, "ReadActionFromFile:Unable to read action"},
      {SampleAt::alphaCond1 + 20, -41, "ReadConditionFromFile:Unable to read condition"},
      {SampleAt::alphaCond3 + 271, -41, "ReadConditionFromFile:Unable to read condition"},
      {SampleAt::alphaState2 + 135, -21, "ReadRouteStateFromFile:Unable to read route state"},
      {SampleAt::refunds, -16, "Error reading route from rules and routes file"},
      {SampleAt::refundsState1 + 1, -21, "ReadRouteStateFromFile:Unable to read route state"},
      {SampleAt::end - 1, -16, "Error reading route from rules and routes file"},
  };
  Bytes good = SampleRulesFile();
  for (const Case &c : cases) {
    // A fresh capture per case makes the search see only that case's log lines.
    LogCapture log;
    EXPECT_EQ(LoadBytes(Bytes(good.begin(), good.begin() + static_cast<long>(c.cut))), c.result)
        << "cut at " << c.cut;
    EXPECT_NE(log.Text().find(c.line), std::string::npos) << c.cut << ": " << log.Text();
    EXPECT_EQ(GetRouteCount(), 0);
  }
}

// A count of 0x7FFFFFFF is positive, so the loader reads records until the file runs out and
// reports the record's read error. A count with the top bit set reads as negative and, like 0, is
// refused by the array creator with -5, -11, -22 or -32, whose log line shows the signed value.
TEST_F(RulesLoader, CountsBeyondTheFileEndInAShortReadNegativeCountsInNoArray) {
  struct Case {
    const char *what;
    Bytes file;
    int result;
    const char *line;
  } cases[] = {
      {"route count 0x7FFFFFFF",
       [] {
         Bytes b = SampleRulesFile();
         // Bytes 4 to 7 are the route-count word, stored least significant byte first after the
         // version word.
         b[4] = 0xFF, b[5] = 0xFF, b[6] = 0xFF, b[7] = 0x7F;
         return b;
       }(),
       -16, "Error reading route from rules and routes file"},
      {"route count 0xFFFFFFFF",
       [] {
         Bytes b = SampleRulesFile();
         b[4] = b[5] = b[6] = b[7] = 0xFF;
         return b;
       }(),
       -5, "CreateRouteArray:Passed -1 elements, must be > 0"},
      {"route count 0x80000000", RulesHeader(0x80000000u), -5,
       "CreateRouteArray:Passed -2147483648 elements, must be > 0"},
      {"route count 0", RulesHeader(0), -5, "CreateRouteArray:Passed 0 elements, must be > 0"},
      {"state count 0x7FFFFFFF", Nested(0x7FFFFFFF, 0, 0), -21,
       "ReadRouteStateFromFile:Unable to read route state"},
      {"state count -1", Nested(0xFFFFFFFF, 0, 0), -11,
       "CreateRouteStateArray:Passed -1 elements, must be > 0"},
      {"action count 0x7FFFFFFF", Nested(1, 0x7FFFFFFF, 0), -31,
       "ReadActionFromFile:Unable to read action"},
      {"action count -5", Nested(1, 0xFFFFFFFB, 0), -22,
       "CreateActionArray:Passed -5 elements, must be > 0"},
      {"condition count 0x7FFFFFFF", Nested(1, 1, 0x7FFFFFFF), -41,
       "ReadConditionFromFile:Unable to read condition"},
      {"condition count 0x80000000", Nested(1, 1, 0x80000000u), -32,
       "CreateConditionArray:Passed -2147483648 elements, must be > 0"},
  };
  for (const Case &c : cases) {
    LogCapture log;
    EXPECT_EQ(LoadBytes(c.file), c.result) << c.what;
    EXPECT_NE(log.Text().find(c.line), std::string::npos) << c.what << ": " << log.Text();
    EXPECT_EQ(GetRouteCount(), 0) << c.what;
    // The fixture reset the stamp, and no load here succeeds, so it stays 0.
    EXPECT_EQ(GetRulesFileTimeStamp(), 0u) << c.what;
  }
  // The nested file itself is good.
  EXPECT_EQ(LoadBytes(Nested(1, 1, 1)), 0);
  EXPECT_EQ(GetRouteCount(), 1);
}

// Every text field is filled to its full width with no NUL. The loaded text keeps width minus one
// characters: route name and the eight fields at 40 + 32n go from 32 to 31, the username from 128
// to 127, and params and op2 from 256 to 255.
TEST_F(RulesLoader, FieldsWithoutANulAreCutToTheirWidthLessOne) {
  Bytes b = RulesHeader(1);
  Image route(296);
  route.Text(0, std::string(32, 'N')).Word(36, 1);
  for (int n = 0; n < 8; ++n) route.Text(40 + 32 * n, std::string(32, static_cast<char>('a' + n)));
  Append(b, route.bytes);
  Append(b, Image(136).Text(0, std::string(128, 'U')).Word(132, 1).bytes);
  Append(b, Image(268).Word(0, 3).Word(8, 1).Text(12, std::string(256, 'P')).bytes);
  Append(b, Image(272).Word(0, 1).Word(4, 14).Word(8, 1).Text(16, std::string(256, 'O')).bytes);
  ASSERT_EQ(LoadBytes(b), 0) << log_.Text();

  // The lowercase name still finds the route, since lookup ignores case.
  Route *r = FindRoute(std::string(31, 'n').c_str());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::string(r->name), std::string(31, 'N'));
  EXPECT_EQ(std::string(r->UDN1), std::string(31, 'a'));
  EXPECT_EQ(std::string(r->UDN8), std::string(31, 'h'));
  ASSERT_EQ(r->stateCount, 1);
  EXPECT_EQ(std::string(r->states[0].username), std::string(127, 'U'));
  ASSERT_EQ(r->states[0].actionCount, 1);
  EXPECT_EQ(std::string(r->states[0].actions[0].params), std::string(255, 'P'));
  ASSERT_EQ(r->states[0].actions[0].conditionCount, 1);
  EXPECT_EQ(std::string(r->states[0].actions[0].conditions[0].op2), std::string(255, 'O'));
}

TEST_F(RulesLoader, WhatIsNotAVersion3RulesFileLoadsNothing) {
  // Older and newer versions alike: the rules loaded before are gone, the
  // time stamp stays.
  for (uint32_t version : {2u, 4u, 1u}) {
    ASSERT_EQ(LoadBytes(SampleRulesFile()), 0);
    uint32_t stamp = GetRulesFileTimeStamp();
    LogCapture log;
    Bytes b = SampleRulesFile();
    // Only the low byte changes; the sample's version word 3 has zero upper bytes, so the word
    // becomes the loop's version.
    b[0] = static_cast<unsigned char>(version);
    EXPECT_EQ(LoadBytes(b), -4) << version;
    EXPECT_EQ(GetRouteCount(), 0) << version;
    EXPECT_EQ(GetRulesFileTimeStamp(), stamp) << version;
    EXPECT_NE(log.Text().find("Routes and rules file is version " + std::to_string(version) +
                              ", this server only supports version 3"),
              std::string::npos)
        << log.Text();
  }
  {
    LogCapture log;
    // No path gives -1, while a missing file and a folder both give -2.
    EXPECT_EQ(LoadRulesFile(nullptr), -1);
    EXPECT_NE(log.Text().find("Unable to load routes and rules from file as no file specified"),
              std::string::npos);
  }
  {
    LogCapture log;
    std::string missing = home_ + "missing.dat";
    EXPECT_EQ(LoadRulesFile(missing.c_str()), -2);
    EXPECT_NE(log.Text().find("Unable to open routes and rules file " + missing),
              std::string::npos);
  }
  EXPECT_EQ(LoadRulesFile(home_.c_str()), -2);  // a folder
  // A FIFO in the file's place is refused at once instead of blocking.
  std::string fifo = home_ + "fifo.dat";
  // With no writer on the FIFO, the load must still return within kHangGuardMs.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(LoadRulesFile(fifo.c_str()), -2);
  EXPECT_EQ(GetRulesFileVersion(fifo.c_str()), -2);
  EXPECT_LT(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(orvixtest::kHangGuardMs));
  EXPECT_EQ(GetRouteCount(), 0);
}

// A successful load drops every route from the one before it, and a failed load (route count 0
// gives -5) leaves no routes at all.
TEST_F(RulesLoader, ALoadReplacesWhatWasLoadedBefore) {
  ASSERT_EQ(LoadBytes(SampleRulesFile()), 0);
  ASSERT_EQ(GetRouteCount(), 3);
  ASSERT_EQ(LoadBytes(Nested(1, 1, 1)), 0);
  EXPECT_EQ(GetRouteCount(), 1);
  EXPECT_EQ(FindRoute("alpha"), nullptr);
  EXPECT_NE(FindRoute("NEST"), nullptr);
  // A failed load leaves nothing of either.
  EXPECT_EQ(LoadBytes(RulesHeader(0)), -5);
  EXPECT_EQ(GetRouteCount(), 0);
}

}  // namespace
