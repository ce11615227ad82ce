// The route list: the one array of routes the server holds, sorted by name
// without regard to case, with its lookups.
//
// Only the request thread uses it; there is no lock. A record handed out
// stays valid until the next load of the rules file, AddRoute or
// FreeRouteList (any of which may move or free the array), so callers do
// not keep one across requests. An empty list is valid for every lookup.
#pragma once

#include <cstdio>

#include "server/model/route_model.h"

int GetRouteCount(void);
// Route i (0-based), or nullptr (logged) when out of range.
Route *GetRouteN(int i);
// The route of that name, compared without regard to case (bisection over
// the sorted list); nullptr for no name or no such route.
Route *FindRoute(const char *name);

// The state of 0-based index i, where i is a state number minus 1; 4096 or
// more loses the query flag first. States 1024 and 2048 give nullptr
// without a log line; no route or an index out of range give nullptr,
// logged.
RouteState *GetRouteStateN(Route *route, int i);
// Action i (0-based) of the state, or nullptr (logged).
Action *GetActionN(RouteState *state, int i);
// The state's recipient text, nullptr for no state.
const char *GetRouteStateUserName(const RouteState *state);

// Appends a route of that name (at most 31 characters) at its place in the
// sorted list, so that FindRoute finds it at once. nullptr when the name is
// missing or too long, a route of that name (without regard to case)
// exists already, or memory cannot be had (the last two logged).
Route *AddRoute(const char *name);

// Sorts the list by name without regard to case; routes of equal names keep
// their order.
void SortRouteList(void);

// Each frees its children and leaves its own count 0; the record itself
// belongs to its parent's array.
void FreeAction(Action *action);
void FreeRouteState(RouteState *state);
void FreeRoute(Route *route);
// Frees every route and the array; the count becomes 0.
void FreeRouteList(void);

// Installs a loaded array of count routes (malloc family) as the list,
// freeing the list held before. The list owns the array from then on.
void ReplaceRouteList(Route *routes, int count);

// Writes each route's name and a newline, in list order: 0, or -1 for no
// stream.
int DumpRouteNames(FILE *stream);
