// Whether an action's conditions hold for an entry and a response.
//
// Results are 1 true, 0 false, -1 error. A list is folded strictly left to
// right with bitwise AND or OR on those values, -1 having every bit set: an
// error joined by AND leaves the running value as it was, joined by OR it
// makes it -1 until a later AND with 1 or 0. The engine takes a negative
// list result as a failure and any other non-zero one as true.
#pragma once

#include <cstdint>

#include "server/model/route_model.h"

struct AuthEntry;

// 1 for no conditions (or a count of 0), 0 for no entry; else the fold,
// starting at 1 when the first condition is AND-joined and 0 otherwise (a
// negative count gives that start value).
int32_t EvaluateConditionList(const Condition *conditions, int count, const AuthEntry *entry,
                              int32_t response);
// PLENDRA, EXECUTE and ALWAYS hold without running anything; COMPARE
// compares the text of the entry field op1 (1 to 23) with op2; anything
// else is -1.
int32_t EvaluateCondition(const Condition *condition, const AuthEntry *entry, int32_t response);
// BEGINS and CONTAINS on upper-cased copies (a to z only); otherwise as
// dates when both are dates, as text without regard to case when either is
// not a number, else as numbers. a is on the left. -1 (logged) for a
// missing text or a comparator the kind of comparison does not know.
int32_t PerformConditionComparison(const char *a, int32_t comparator, const char *b);
// Whether strtod reads the whole text (the empty text included).
int IsNumber(const char *text);
