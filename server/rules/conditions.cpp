/*
 * Evaluates the conditions of route actions against an AuthEntry. EvaluateConditionList folds each
 * condition's result into a running value with AND or OR. EvaluateCondition turns a COMPARE into
 * two texts by formatting the chosen entry field through EntryFieldText.
 * PerformConditionComparison compares the texts as dates, as numbers or as words, in that order of
 * preference. Results are 1 or 0, or -1 for a condition or comparator it cannot use.
 */
#include "server/rules/conditions.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <strings.h>

#include "common/fixedtext.h"
#include "common/logline.h"
#include "common/strings.h"
#include "server/model/authentry.h"
#include "server/rules/condition_date.h"

namespace {

// Big enough for the longest text field (other) and any formatted number
// or date.
constexpr size_t kFieldTextSize = sizeof(AuthEntry::other) + 1;

// N is the field's declared size, so the text is read only within its field even when it has no
// NUL.
template <size_t N>
const char *FieldText(const char (&field)[N], char *buffer) {
  GetFixedText(buffer, kFieldTextSize, field, N);
  return buffer;
}

const char *NumberText(int32_t value, char *buffer) {
  std::snprintf(buffer, kFieldTextSize, "%d", value);
  return buffer;
}

// The text of entry field op1 (1 to 23), or nullptr for any other op1.
const char *EntryFieldText(int32_t op1, const AuthEntry &e, int32_t response, char *buffer) {
  switch (op1) {
    // The response is formatted like the integer fields, so it compares numerically against a
    // numeric operand.
    case ACTION_OP_RESPONSE: return NumberText(response, buffer);
    case ACTION_OP_ROUTE_NAME: return FieldText(e.routeName, buffer);
    case ACTION_OP_ROUTE_VERSION: return NumberText(e.routeVersion, buffer);
    case ACTION_OP_STATE_NUMBER: return NumberText(e.stateNumber, buffer);
    case ACTION_OP_REFERENCE: return FieldText(e.reference, buffer);
    case ACTION_OP_ENTRY_TIME: {
      // entryTime is formatted as UTC day/month/year, a form ParseConditionDate reads back, so it
      // compares in time order against a date operand; 86400 becomes 02/01/1970 00:00:00.
      time_t t = static_cast<time_t>(e.entryTime);
      struct tm date;
      if (gmtime_r(&t, &date) == nullptr) return nullptr;
      std::strftime(buffer, kFieldTextSize, "%d/%m/%Y %H:%M:%S", &date);
      return buffer;
    }
    case ACTION_OP_STATUS: return NumberText(e.status, buffer);
    case ACTION_OP_REMINDERS_SENT: return NumberText(e.numRemindersSent, buffer);
    case ACTION_OP_ARCH_TABLE: return FieldText(e.archTable, buffer);
    case ACTION_OP_ARCH_FIELD: return FieldText(e.archField, buffer);
    case ACTION_OP_ARCH_VALUE: return FieldText(e.archValue, buffer);
    case ACTION_OP_DOC_REF: return FieldText(e.docRef, buffer);
    case ACTION_OP_OTHER: return FieldText(e.other, buffer);
    case ACTION_OP_COMMENT: return FieldText(e.comment, buffer);
    case ACTION_OP_CHANGE: return NumberText(e.changeNeeded, buffer);
    default: break;
  }
  // The user fields are a range and are handled after the switch: op1 15 reads user1 and 22 reads
  // user8.
  if (op1 >= ACTION_OP_USER1 && op1 <= ACTION_OP_USER8) {
    GetFixedText(buffer, kFieldTextSize, AuthEntryUserField(&e, op1 - ACTION_OP_USER1 + 1),
                 sizeof(AuthEntry::user1));
    return buffer;
  }
  return nullptr;
}

// The six ordering comparators over a three-way order (negative, 0,
// positive); -1 for any other comparator.
int32_t Ordered(int order, int32_t comparator) {
  // order is any signed value, such as a strcasecmp result, which need not be exactly -1 or 1.
  switch (comparator) {
    case COMPARATOR_EQUAL: return order == 0;
    case COMPARATOR_NOT_EQUAL: return order != 0;
    case COMPARATOR_LESS: return order < 0;
    case COMPARATOR_LESS_EQUAL: return order <= 0;
    case COMPARATOR_GREATER: return order > 0;
    case COMPARATOR_GREATER_EQUAL: return order >= 0;
    default: break;
  }
  WriteLogMessage(0, "PerformConditionComparison:Invalid comparator");
  return -1;
}

// Doubles are compared with their own operators, so NaN is unequal to
// everything and neither less nor greater.
int32_t OrderedNumbers(double a, int32_t comparator, double b) {
  switch (comparator) {
    case COMPARATOR_EQUAL: return a == b;
    case COMPARATOR_NOT_EQUAL: return a != b;
    case COMPARATOR_LESS: return a < b;
    case COMPARATOR_LESS_EQUAL: return a <= b;
    case COMPARATOR_GREATER: return a > b;
    case COMPARATOR_GREATER_EQUAL: return a >= b;
    default: break;
  }
  WriteLogMessage(0, "PerformConditionComparison:Invalid comparator");
  return -1;
}

}  // namespace

// strtod must consume the whole text: "12.5" is a number and "12abc" is not. An empty text leaves
// end at its NUL, so it counts as a number, and atof reads it as 0.
int IsNumber(const char *text) {
  if (text == nullptr) return 0;
  char *end = nullptr;
  std::strtod(text, &end);
  return end != nullptr && *end == '\0';
}

int32_t PerformConditionComparison(const char *a, int32_t comparator, const char *b) {
  if (a == nullptr || b == nullptr) {
    WriteLogMessage(0, "PerformConditionComparison:Missing operand in comparison operation");
    return -1;
  }
  // BEGINS and CONTAINS work on upper-cased copies, so case never matters and the inputs are left
  // unchanged; an empty b matches every a.
  if (comparator == COMPARATOR_BEGINS || comparator == COMPARATOR_CONTAINS) {
    std::string upperA(a), upperB(b);
    UpperCaseString(&upperA[0]);
    UpperCaseString(&upperB[0]);
    if (comparator == COMPARATOR_BEGINS)
      return upperA.compare(0, upperB.size(), upperB) == 0 ? 1 : 0;
    return upperA.find(upperB) != std::string::npos ? 1 : 0;
  }
  // Dates take precedence over numbers: "010224" and "311223" compare as 1 February 2024 after 31
  // December 2023, not as 10224 below 311223. Both texts must parse as dates, or the comparison
  // falls through.
  if (IsDate(a) && IsDate(b)) {
    // The casts are exact because neither result can be -1 inside this branch.
    uint32_t dateA = static_cast<uint32_t>(ParseConditionDate(a));
    uint32_t dateB = static_cast<uint32_t>(ParseConditionDate(b));
    return Ordered(dateA < dateB ? -1 : dateA > dateB ? 1 : 0, comparator);
  }
  // Unless both texts are numbers the order is text order without regard to case, so "10" comes
  // before "9a".
  if (!IsNumber(a) || !IsNumber(b)) return Ordered(strcasecmp(a, b), comparator);
  return OrderedNumbers(std::atof(a), comparator, std::atof(b));
}

int32_t EvaluateCondition(const Condition *condition, const AuthEntry *entry, int32_t response) {
  // PLENDRA, EXECUTE and ALWAYS give 1 here without reading the entry; only COMPARE reads it.
  if (condition == nullptr) return -1;
  switch (condition->opType) {
    case CONDITION_OP_PLENDRA:
    case CONDITION_OP_EXECUTE:
    case CONDITION_OP_ALWAYS: return 1;
    case CONDITION_OP_COMPARE: break;
    default: return -1;
  }
  if (entry == nullptr) return -1;
  char buffer[kFieldTextSize];
  const char *field = EntryFieldText(condition->op1, *entry, response, buffer);
  if (field == nullptr) return -1;
  // One byte more than op2, so a full 256-byte operand still gets its NUL.
  char operand[sizeof(Condition::op2) + 1];
  GetFixedText(operand, sizeof operand, condition->op2, sizeof condition->op2);
  return PerformConditionComparison(field, condition->comparator, operand);
}

int32_t EvaluateConditionList(const Condition *conditions, int count, const AuthEntry *entry,
                              int32_t response) {
  // No conditions means the action applies, so the result is 1.
  if (conditions == nullptr || count == 0) return 1;
  if (entry == nullptr) return 0;
  // The running value starts at the identity of the first join, 1 for AND and 0 for OR, so the
  // first result passes through either way. For AND true, OR false, AND true: 1&1 = 1, 1|0 = 1,
  // 1&1 = 1.
  int32_t running = conditions[0].isAndJoin != 0 ? 1 : 0;
  for (int i = 0; i < count; ++i) {
    int32_t result = EvaluateCondition(&conditions[i], entry, response);
    // Left to right with no precedence: each condition is joined by its own flag to everything
    // before it.
    running = conditions[i].isAndJoin != 0 ? (running & result) : (running | result);
  }
  return running;
}
