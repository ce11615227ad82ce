// The routes and rules records, nested route > state > action > condition,
// and the numbers of their commands and operators.
//
// Each parent owns a zero-filled heap array of its children (malloc family)
// and their count; a count of 0 goes with no array. Texts are 8-bit and
// NUL-terminated inside their fixed fields (a field of N bytes holds at most
// N - 1 characters).
#pragma once

#include <cstdint>

// The recipient text of a state that is answered at once, without a user.
constexpr const char *kAutoAcceptRecipient = "##AUTOACCEPT##";

struct Condition {
  int32_t opType;      // CONDITION_OP
  int32_t op1;         // ACTION_OP: the entry field a COMPARE reads
  int32_t comparator;  // COMPARATOR
  int32_t isAndJoin;   // non-zero: joined to the running result with AND, else OR
  char op2[256];       // the operand text
};

struct Action {
  int32_t cmd;  // ACTION_CMD
  Condition *conditions;
  int32_t conditionCount;
  char params[256];  // state number, text, route name or command template
};

struct RouteState {
  // A user name, "\" and a group name, an e-mail address (holds "@"), or
  // "##AUTOACCEPT##".
  char username[128];
  Action *actions;
  int32_t actionCount;
};

struct Route {
  char name[32];  // unique in the list without regard to case
  RouteState *states;
  int32_t stateCount;  // state number n is states[n - 1]
  // Display names of the entry's eight user-data fields on this route.
  char UDN1[32];
  char UDN2[32];
  char UDN3[32];
  char UDN4[32];
  char UDN5[32];
  char UDN6[32];
  char UDN7[32];
  char UDN8[32];
};

// Field n (1..8) of UDN1 to UDN8, or nullptr for any other n.
char *RouteUserDataName(Route *route, int n);
const char *RouteUserDataName(const Route *route, int n);

enum CONDITION_OP : int32_t {
  CONDITION_OP_ERROR = 0,
  CONDITION_OP_COMPARE = 1,
  CONDITION_OP_PLENDRA = 2,
  CONDITION_OP_EXECUTE = 3,
  CONDITION_OP_ALWAYS = 4,
};

enum ACTION_CMD : int32_t {
  ACTION_CMD_ERROR = 0,
  ACTION_CMD_GOTO_STATE = 1,
  ACTION_CMD_QUERY_STATE = 2,
  ACTION_CMD_SET_COMMENT = 3,
  ACTION_CMD_SET_USER1 = 4,  // SET USERn is ACTION_CMD_SET_USER1 + n - 1
  ACTION_CMD_SET_USER8 = 11,
  ACTION_CMD_RUN_PLENDRA = 12,
  ACTION_CMD_EXECUTE = 13,
  ACTION_CMD_CHANGE_ROUTE = 14,
};

// The entry field that a COMPARE condition reads.
enum ACTION_OP : int32_t {
  ACTION_OP_ERROR = 0,
  ACTION_OP_RESPONSE = 1,
  ACTION_OP_ROUTE_NAME = 2,
  ACTION_OP_ROUTE_VERSION = 3,
  ACTION_OP_STATE_NUMBER = 4,
  ACTION_OP_REFERENCE = 5,
  ACTION_OP_ENTRY_TIME = 6,
  ACTION_OP_STATUS = 7,
  ACTION_OP_REMINDERS_SENT = 8,
  ACTION_OP_ARCH_TABLE = 9,
  ACTION_OP_ARCH_FIELD = 10,
  ACTION_OP_ARCH_VALUE = 11,
  ACTION_OP_DOC_REF = 12,
  ACTION_OP_OTHER = 13,
  ACTION_OP_COMMENT = 14,
  ACTION_OP_USER1 = 15,  // USERn is ACTION_OP_USER1 + n - 1
  ACTION_OP_USER8 = 22,
  ACTION_OP_CHANGE = 23,  // the entry's changeNeeded flag
};

enum COMPARATOR : int32_t {
  COMPARATOR_ERROR = 0,
  COMPARATOR_EQUAL = 1,          // "="
  COMPARATOR_NOT_EQUAL = 2,      // "<>"
  COMPARATOR_LESS = 3,           // "<"
  COMPARATOR_LESS_EQUAL = 4,     // "<="
  COMPARATOR_GREATER = 5,        // ">"
  COMPARATOR_GREATER_EQUAL = 6,  // ">="
  COMPARATOR_BEGINS = 7,
  COMPARATOR_CONTAINS = 8,
};
