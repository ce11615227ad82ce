// The action program of the entry's state: the first action whose
// conditions hold moves the entry; SET, RUN PLENDRA and EXECUTE actions
// run on the way.
#pragma once

#include <cstdint>

struct EntryWork;

// Runs the program of the state of the work's entry for a response by uid. A
// cancel skips the program and moves the entry to 2048 (administrators
// and level 3 and up only). Actions run in order: one whose conditions do
// not hold is passed over; SET COMMENT, SET USERn, RUN PLENDRA and EXECUTE
// run and the program goes on whatever they give (their spools, and those
// of engine-computed values, name the work's actionedBy); GOTO STATE,
// QUERY STATE and CHANGE ROUTE end the program with the move's result.
// Past the last action the entry stays in its state and the result is 0.
// -1 no entry; -2 route not found; -3 entry at 1024 or 2048, state or
// action not found; -4 a condition list erred; -5 unknown command; -6 a
// GOTO STATE target that is not a state of the route, 1024 or 2048, or a
// target or route name whose value could not be had; -7 a cancel without
// the rights; else the move's result.
int ExecuteRouteStateProgram(EntryWork *work, int32_t response, uint32_t uid);
