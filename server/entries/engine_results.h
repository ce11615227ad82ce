// What the route-state engine gives back, and the responses it is given.
//
// Results are 0 or negative. Nested results are offset: SetEntryState
// gives an action program's failure r as r - 20 (so -24 for a condition
// error, -42 for a failed mail), and a user-data or comment write's
// failure r as r - 10.
#pragma once

#include <cstdint>

// A user's answer to an entry (8002, 8015).
enum EntryResponse : int32_t {
  EntryResponseAccept = 1,
  EntryResponseReject = 2,
  EntryResponseQuery = 3,
  EntryResponseCancel = 5,
  EntryResponseAcceptWithChange = 7,
};

enum EngineResult : int {
  kEngineOk = 0,
  // No entry or a bad argument; the mail of a route change failed.
  kEngineBadArgument = -1,
  // Entry or its route not found; a write failed; a text too long.
  kEngineNotFound = -2,
  // Entry at 1024 or 2048; state or action not found.
  kEngineCompleted = -3,
  kEngineConditionError = -4,
  // A command outside 1 to 14.
  kEngineInvalidCommand = -5,
  // GOTO STATE to something that is not a state of the route, 1024 or
  // 2048, or a GOTO STATE or CHANGE ROUTE whose value could not be had:
  // the entry stays where it is.
  kEngineBadTarget = -6,
  // No recipient, no permission, a name that is not the recipient or not
  // in its group; a cancel without the rights.
  kEngineNotPermitted = -7,
  // CHANGE ROUTE to a route that does not exist (also after default_route).
  kEngineNoSuchRoute = -8,
  // Auto-accept states answered within one request beyond the limit.
  kEngineNestedTooDeep = -9,
  kEngineNoMoveEntry = -21,
  // The single recipient's mail failed; nothing of the move is written.
  kEngineMailFailed = -22,
  // The entry and its history row could not be written.
  kEngineUpdateFailed = -23,
  // A group recipient that does not exist.
  kEngineNoSuchGroup = -27,
};

// SetEntryState's offset for a failed action program.
constexpr int kEngineProgramOffset = 20;
// The offset of a failed entry write in SetEntryUserData and SetEntryComment.
constexpr int kEngineFieldWriteOffset = 10;
