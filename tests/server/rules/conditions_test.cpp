// Condition evaluation: the comparison of two texts as dates, numbers or
// text, the date reader, the entry fields a condition reads, and the left
// to right fold of a list with its error rule.
#include "server/rules/conditions.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/model/authentry.h"
#include "server/model/route_model.h"
#include "server/rules/condition_date.h"
#include "tests/support/log_capture.h"

namespace {

// Comparator codes as the tests pass them; 0, 9 and -1 fall outside them and are rejected.
enum : int32_t { EQ = 1, NE = 2, LT = 3, LE = 4, GT = 5, GE = 6, BEGINS = 7, CONTAINS = 8 };

// "10" < "9" is false as numbers, but "10" < "9a" compares as text, where '1' precedes '9'. An
// empty text counts as the number 0. Dates read day first, so 01/02/2024 is 1 February. 31/12/99
// is not after 01/01/00, because 00 reads as 2000 and 99 as 1999. "31/02/2024" equals "29/02/2024"
// because a day past the month's end becomes its last day.
TEST(ConditionComparison, TextsCompareAsDatesNumbersOrTextWithoutRegardToCase) {
  struct Case {
    const char *a;
    int32_t comparator;
    const char *b;
    int32_t result;
  } cases[] = {
      // Numbers when both are numbers, else text.
      {"10", LT, "9", 0},
      {"10", LT, "9a", 1},
      {"2", EQ, "2.0", 1},
      {"1e3", EQ, "1000", 1},
      {"", EQ, "0", 1},
      {"-1.5", LT, "-1", 1},
      {"10", NE, "10.0", 0},
      {"9", GE, "10", 0},
      {"10", GT, "9", 1},
      {"10", LE, "10", 1},
      {"abc", EQ, "ABC", 1},
      {"abc", NE, "ABD", 1},
      {"abc", LE, "ABD", 1},
      {"b", GT, "A", 1},
      // Case is folded to lower case, so "_" sorts before letters.
      {"_x", LT, "Ax", 1},
      // Dates when both are dates: 1 February is after 15 January.
      {"01/02/2024 10:00", LT, "15/01/2024", 0},
      {"01/02/2024 10:00", GT, "15/01/2024", 1},
      {"31/12/99", GT, "01/01/00", 0},
      {"01.02.2024", EQ, "01022024 00:00:00", 1},
      {"10:00", LT, "11:00", 1},
      {"31/02/2024", EQ, "29/02/2024", 1},
      // BEGINS and CONTAINS on upper-cased copies of a to z only.
      {"Invoice-12", BEGINS, "inv", 1},
      {"Invoice-12", BEGINS, "voice", 0},
      {"Invoice-12", CONTAINS, "VOICE", 1},
      {"inv", BEGINS, "invoice", 0},
      {"x", CONTAINS, "", 1},
      {"", BEGINS, "", 1},
      {"", CONTAINS, "a", 0},
      {"caf\xE9", CONTAINS, "CAF\xE9", 1},
      {"caf\xE9", CONTAINS, "CAF\xC9", 0},
      {"10", BEGINS, "1", 1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(PerformConditionComparison(c.a, c.comparator, c.b), c.result)
        << "'" << c.a << "' " << c.comparator << " '" << c.b << "'";
}

// Two equal values, whether numbers, texts (in any case) or dates (in any
// of their forms), are less or equal and greater or equal, and neither
// less nor greater.
TEST(ConditionComparison, EqualValuesOfEveryKindAreLessOrEqualAndGreaterOrEqual) {
  struct Pair {
    const char *kind, *a, *b;
  } pairs[] = {
      {"numbers", "10", "10.0"},
      {"texts", "abc", "ABC"},
      {"texts, a number with a text", "9a", "9A"},
      {"dates", "01/02/2024 10:00", "01.02.2024 10:00:00"},
      {"dates without a time", "15/01/2024", "150124"},
  };
  struct Outcome {
    int32_t comparator, result;
  } outcomes[] = {{LE, 1}, {GE, 1}, {EQ, 1}, {LT, 0}, {GT, 0}, {NE, 0}};
  // Each pair is tried both ways round for all six comparators, so no outcome depends on which
  // side holds which form.
  for (const Pair &p : pairs)
    for (const Outcome &o : outcomes) {
      EXPECT_EQ(PerformConditionComparison(p.a, o.comparator, p.b), o.result)
          << p.kind << ": '" << p.a << "' " << o.comparator << " '" << p.b << "'";
      EXPECT_EQ(PerformConditionComparison(p.b, o.comparator, p.a), o.result)
          << p.kind << ": '" << p.b << "' " << o.comparator << " '" << p.a << "'";
    }
}

TEST(ConditionComparison, UnknownComparatorsAndMissingTextsAreErrors) {
  struct Case {
    const char *a;
    int32_t comparator;
    const char *b;
  } cases[] = {
      {"a", 0, "b"}, {"a", 9, "b"}, {"1", 0, "2"}, {"1", -1, "2"}, {"01/01/2024", 9, "02/01/2024"},
  };
  // An unknown comparator is an error whatever the texts are, numbers and dates included, and is
  // logged.
  for (const Case &c : cases) {
    LogCapture log;
    EXPECT_EQ(PerformConditionComparison(c.a, c.comparator, c.b), -1) << c.a << " " << c.comparator;
    EXPECT_NE(log.Text().find("PerformConditionComparison:Invalid comparator"), std::string::npos);
  }
  LogCapture log;
  // A null operand on either side is also an error, with its own log line.
  EXPECT_EQ(PerformConditionComparison(nullptr, EQ, "a"), -1);
  EXPECT_EQ(PerformConditionComparison("a", BEGINS, nullptr), -1);
  EXPECT_NE(log.Text().find("PerformConditionComparison:Missing operand in comparison operation"),
            std::string::npos);
}

TEST(ConditionDate, DatesAndTimesInTheirForms) {
  struct Case {
    const char *text;
    int64_t seconds;  // -1: not a date
  } cases[] = {
      {"01/02/2024", 1706745600},
      {"01/02/2024 10:00", 1706781600},
      {"01/02/2024 10:00:30", 1706781630},
      {"01-02-2024 10:00:30xyz", 1706781630},
      {"01.02.24", 1706745600},
      {"010224", 1706745600},
      {"01022024", 1706745600},
      {" \t01/02/2024\t 10:00", 1706781600},
      {"31/02/2024", 1709164800},
      {"31/04/2023", 1682812800},
      {"29/02/2023", 1677542400},
      {"01/01/69", 3124224000},
      {"01/01/70", 0},
      {"31/12/99 23:59", 946684740},
      {"10:00", 946720800},
      {"10:00:59", 946720859},
      {"15/01/2024 00:00:00", 1705276800},
      // Not dates.
      {"1234", -1},
      {"abcde", -1},
      {"    5", -1},
      {"1/2/2024", -1},
      {"2024-02-01", -1},
      {"00/01/2024", -1},
      {"32/01/2024", -1},
      {"01/00/2024", -1},
      {"01/13/2024", -1},
      {"01/02/202", -1},
      {"01/02/2024 24:00", -1},
      {"01/02/2024 10:60", -1},
      {"01/02/2024 10:00:60", -1},
      {"01/02/2024 10:00:5", -1},
      {"01/02/2024 1000", -1},
      {"01/02/2024 10:", -1},
      {"01/02/2024 x", -1},
      {"10:0a", -1},
  };
  // Seconds count from 1 January 1970 UTC. Two-digit years 70 to 99 read as 19xx and 00 to 69 as
  // 20xx, so 01/01/69 is 2069 and 01/01/70 is 0. A bare time falls on 1 January 2000, so 10:00 is
  // 946684800 + 36000. A day past the month's end moves back to its last day: 29/02/2023 gives 28
  // February. Leading blanks and tabs and text after a complete time are allowed. A single-digit
  // part, year-first order or a time without its colon is not a date.
  for (const Case &c : cases) {
    EXPECT_EQ(ParseConditionDate(c.text), c.seconds) << "'" << c.text << "'";
    // IsDate gives 1 exactly when ParseConditionDate gives a time.
    EXPECT_EQ(IsDate(c.text), c.seconds != -1 ? 1 : 0) << c.text;
  }
  EXPECT_EQ(ParseConditionDate(nullptr), -1);
  EXPECT_EQ(IsDate(nullptr), 0);
}

TEST(ConditionNumber, TheWholeTextMustBeANumber) {
  struct Case {
    const char *text;
    int number;
  } cases[] = {{"", 1},    {"12", 1}, {"-1.5e3", 1}, {" 12", 1}, {"0.5", 1},
               {"12 ", 0}, {"9a", 0}, {"abc", 0},    {"1,5", 0}, {"01/02/2024", 0}};
  // The whole text must be a number: an empty text counts and a leading blank is allowed, but a
  // trailing blank, a letter or a comma is not.
  for (const Case &c : cases) EXPECT_EQ(IsNumber(c.text), c.number) << "'" << c.text << "'";
  EXPECT_EQ(IsNumber(nullptr), 0);
}

// Copies at most N bytes; a text of N or more characters fills the field with no NUL.
template <size_t N>
void Set(char (&field)[N], const std::string &text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), text.size() < N ? text.size() : N);
}

// Gives each field a value of its own, so each field code in the tests can be told apart by the
// text it reads.
AuthEntry SampleEntry() {
  AuthEntry e;
  std::memset(&e, 0, sizeof e);
  Set(e.routeName, "Invoices");
  e.routeVersion = 3;
  e.stateNumber = 4098;
  Set(e.reference, "INV-7");
  e.entryTime = 1706781630;  // 01/02/2024 10:00:30
  e.status = -5;
  e.numRemindersSent = 2;
  Set(e.archTable, "tbl");
  Set(e.archField, "fld");
  Set(e.archValue, "val");
  Set(e.docRef, "doc");
  Set(e.other, "oth");
  e.changeNeeded = 1;
  Set(e.comment, "a comment");
  for (int n = 1; n <= 8; ++n)
    std::strcpy(AuthEntryUserField(&e, n), ("u" + std::to_string(n)).c_str());
  return e;
}

// A compare condition reading field op1 with op2 as its value; the join flag defaults to 0, the OR
// join.
Condition Compare(int32_t op1, int32_t comparator, const std::string &op2, int32_t andJoin = 0) {
  Condition c;
  std::memset(&c, 0, sizeof c);
  c.opType = CONDITION_OP_COMPARE;
  c.op1 = op1;
  c.comparator = comparator;
  c.isAndJoin = andJoin;
  Set(c.op2, op2);
  return c;
}

TEST(ConditionFields, EachFieldIsReadAsItsText) {
  AuthEntry e = SampleEntry();
  struct Case {
    int32_t op1;
    const char *text;
  } cases[] = {
      {1, "7"},    {2, "Invoices"},   {3, "3"},
      {4, "4098"}, {5, "INV-7"},      {6, "01/02/2024 10:00:30"},
      {7, "-5"},   {8, "2"},          {9, "tbl"},
      {10, "fld"}, {11, "val"},       {12, "doc"},
      {13, "oth"}, {14, "a comment"}, {15, "u1"},
      {16, "u2"},  {17, "u3"},        {18, "u4"},
      {19, "u5"},  {20, "u6"},        {21, "u7"},
      {22, "u8"},  {23, "1"},
  };
  for (const Case &c : cases) {
    // BEGINS compares the texts themselves; "=" with one more character
    // shows that nothing follows (a date ignores what follows its time).
    Condition begins = Compare(c.op1, BEGINS, c.text);
    Condition longer = Compare(c.op1, EQ, std::string(c.text) + "x");
    Condition equal = Compare(c.op1, EQ, c.text);
    // The response argument 7 is what field code 1 reads, and field 6 reads the entry time as
    // day/month/year hours:minutes:seconds.
    EXPECT_EQ(EvaluateCondition(&begins, &e, 7), 1) << c.op1;
    EXPECT_EQ(EvaluateCondition(&equal, &e, 7), 1) << c.op1;
    // Skipped for the entry time, because the date reader ignores text after the time and the
    // trailing "x" would still match.
    if (c.op1 != ACTION_OP_ENTRY_TIME) {
      EXPECT_EQ(EvaluateCondition(&longer, &e, 7), 0) << c.op1;
    }
  }
  // Field codes outside 1 to 23 make the condition an error.
  for (int32_t op1 : {0, 24, -1}) {
    Condition bad = Compare(op1, EQ, "");
    EXPECT_EQ(EvaluateCondition(&bad, &e, 7), -1) << op1;
  }
}

// What a route asks of an entry: a field equal to the value holds for
// "<=" and ">=" whether the field is a text, a date or a number.
TEST(ConditionFields, OrEqualHoldsForAFieldEqualToTheValue) {
  AuthEntry e = SampleEntry();
  struct Case {
    int32_t op1;
    const char *value;
  } cases[] = {
      {ACTION_OP_COMMENT, "A COMMENT"},
      {ACTION_OP_REFERENCE, "inv-7"},
      {ACTION_OP_ENTRY_TIME, "01.02.2024 10:00:30"},
      {ACTION_OP_USER1 + 2, "U3"},
      {ACTION_OP_STATUS, "-5.0"},
  };
  // Each value equals the field in its own sense (text in another case, a date in another form, -5
  // as -5.0), so <= and >= hold while < and > do not.
  for (const Case &c : cases) {
    for (int32_t comparator : {LE, GE}) {
      Condition holds = Compare(c.op1, comparator, c.value);
      EXPECT_EQ(EvaluateCondition(&holds, &e, 1), 1) << c.op1 << " " << comparator;
    }
    for (int32_t comparator : {LT, GT}) {
      Condition strict = Compare(c.op1, comparator, c.value);
      EXPECT_EQ(EvaluateCondition(&strict, &e, 1), 0) << c.op1 << " " << comparator;
    }
  }
}

TEST(ConditionFields, ATextFieldIsReadNoFurtherThanItsWidth) {
  AuthEntry e = SampleEntry();
  std::memset(e.other, 'o', sizeof e.other);  // no NUL; changeNeeded follows
  Condition whole = Compare(ACTION_OP_OTHER, EQ, std::string(255, 'o'));
  // The read stops at the field's width, so the field text is longer than 255 o's and not equal to
  // them, yet begins with them; the 1 in changeNeeded right after is never read.
  EXPECT_EQ(EvaluateCondition(&whole, &e, 1), 0);
  Condition begins = Compare(ACTION_OP_OTHER, BEGINS, std::string(255, 'o'));
  EXPECT_EQ(EvaluateCondition(&begins, &e, 1), 1);
  Condition contains = Compare(ACTION_OP_OTHER, CONTAINS, "\x01");
  EXPECT_EQ(EvaluateCondition(&contains, &e, 1), 0);
}

TEST(ConditionFields, OnlyCompareReadsAField) {
  AuthEntry e = SampleEntry();
  Condition c = Compare(ACTION_OP_RESPONSE, EQ, "no such response");
  // opTypes 2 to 4 hold without looking at the entry; other codes and a null condition are errors.
  for (int32_t opType : {2, 3, 4}) {
    c.opType = opType;
    EXPECT_EQ(EvaluateCondition(&c, &e, 1), 1) << opType;
  }
  for (int32_t opType : {0, 5, -1}) {
    c.opType = opType;
    EXPECT_EQ(EvaluateCondition(&c, &e, 1), -1) << opType;
  }
  EXPECT_EQ(EvaluateCondition(nullptr, &e, 1), -1);
}

// Holds when the response passed to the evaluation equals value.
Condition Response(int32_t value, int32_t andJoin) {
  return Compare(ACTION_OP_RESPONSE, EQ, std::to_string(value), andJoin);
}
// Field code 99 is unknown, so this condition evaluates to -1 as an error.
Condition Error(int32_t andJoin) { return Compare(99, EQ, "", andJoin); }

TEST(ConditionList, FoldedLeftToRightWithTheErrorRule) {
  const int32_t AND = 1, OR = 0;
  struct Case {
    const char *what;
    std::vector<Condition> list;
    int32_t response;
    int32_t result;
  } cases[] = {
      {"accept or accept with change, accept", {Response(1, OR), Response(7, OR)}, 1, 1},
      {"accept or accept with change, change", {Response(1, OR), Response(7, OR)}, 7, 1},
      {"accept or accept with change, reject", {Response(1, OR), Response(7, OR)}, 2, 0},
      {"accept or accept with change, query", {Response(1, OR), Response(7, OR)}, 3, 0},
      {"a single AND-joined error", {Error(AND)}, 1, 1},
      {"a single OR-joined error", {Error(OR)}, 1, -1},
      {"error, then AND true", {Error(OR), Response(1, AND)}, 1, 1},
      {"error, then AND false", {Error(OR), Response(1, AND)}, 2, 0},
      {"error, then OR true", {Error(OR), Response(1, OR)}, 1, -1},
      {"true AND error", {Response(1, AND), Error(AND)}, 1, 1},
      {"false AND error", {Response(1, AND), Error(AND)}, 2, 0},
      {"false OR error", {Response(1, OR), Error(OR)}, 2, -1},
      // No precedence: (1 OR 0) AND 0 = 0, where 1 OR (0 AND 0) would be 1.
      {"strictly left to right", {Response(1, OR), Response(2, OR), Response(3, AND)}, 1, 0},
      {"AND start is 1", {Response(1, AND), Response(1, AND)}, 1, 1},
      {"OR start is 0", {Response(2, OR)}, 1, 0},
  };
  AuthEntry e = SampleEntry();
  // The first condition's join sets the start value, 1 for AND and 0 for OR, and each condition
  // then folds in with its own join, left to right. An error in an AND-joined condition leaves the
  // value as it was, and one in an OR-joined condition makes it -1. A later OR keeps that -1, and
  // a later AND replaces it with its own result. Strict order with response 1: 0 OR 1 = 1, 1 OR 0
  // = 1, 1 AND 0 = 0.
  for (const Case &c : cases)
    EXPECT_EQ(EvaluateConditionList(c.list.data(), static_cast<int>(c.list.size()), &e, c.response),
              c.result)
        << c.what;
}

TEST(ConditionList, NoConditionsAlwaysHoldAndNoEntryNever) {
  AuthEntry e = SampleEntry();
  for (int32_t response : {1, 2, 3, 5, 7}) {
    // A null list holds whatever the count, as does a count of 0; a null entry never holds and
    // gives 0.
    EXPECT_EQ(EvaluateConditionList(nullptr, 0, &e, response), 1);
    EXPECT_EQ(EvaluateConditionList(nullptr, 3, &e, response), 1);
  }
  Condition c[] = {Response(1, 1)};
  EXPECT_EQ(EvaluateConditionList(c, 0, &e, 2), 1);
  EXPECT_EQ(EvaluateConditionList(c, 1, nullptr, 1), 0);
  // A negative count gives the start value.
  EXPECT_EQ(EvaluateConditionList(c, -1, &e, 2), 1);
  c[0].isAndJoin = 0;
  // With the condition OR-joined the start value is 0, read from c[0] even though the count is
  // negative.
  EXPECT_EQ(EvaluateConditionList(c, -1, &e, 1), 0);
}

}  // namespace
