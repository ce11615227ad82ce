// One set of routes used by the file tests, built through the builders, and
// the bytes both files must hold for it, typed from the layout tables:
//
//   route  296: name@0[32], link@32, stateCount@36, UDN1@40 .. UDN8@264 [32]
//   state  136: username@0[128], link@128, actionCount@132
//   action 268: cmd@0, link@4, conditionCount@8, params@12[256]
//   cond   272: opType@0, op1@4, comparator@8, isAndJoin@12, op2@16[256]
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/server/rules/rules_fixture.h"

// Offsets of each record in the sample's rules file.
namespace SampleAt {
constexpr size_t alpha = 8, alphaState1 = 304, alphaAction0 = 440, alphaCond0 = 708,
                 alphaCond1 = 980, alphaAction1 = 1252, alphaCond2 = 1520, alphaState2 = 1792,
                 alphaAction2 = 1928, alphaCond3 = 2196, refunds = 2468, refundsState1 = 2764,
                 zeta = 2900, end = 3196;
}  // namespace SampleAt

// Builds the sample into the (empty) route list, adding the routes out of
// order: "Zeta", 31 R's, "alpha".
void BuildSampleRoutes();
// The sample's authrules.dat; linkWord goes into every link field.
Bytes SampleRulesFile(uint32_t linkWord = 0);
// The sample's authrules.dat.cmp.
Bytes SampleCompressedFile();
// Checks that the route list holds the sample.
void ExpectSampleRoutes();
