// What rule actions hand to the forms engine: RUN PLENDRA and EXECUTE
// templates, and parameters whose value the engine computes. Each writes
// the entry spool to "<home>authact.<port>.spl" first, naming actionedBy
// (entry_spool.h).
#pragma once

#include <string>

#include "server/model/authentry.h"

// RUN PLENDRA: the forms-engine location and the template (each "@@" the
// spool name) run by the shell; EXECUTE: the template alone. 0 whatever
// the command's exit status; -1 an argument missing; -2 no action spool
// name; -3 spool not created; -4 spool not written; -5 no command.
int RunPlendraAction(const AuthEntry *entry, const char *templ, const char *actionedBy);
int RunExecuteAction(const AuthEntry *entry, const char *templ, const char *actionedBy);

// Whether a parameter asks the engine for its value: "`plendra <args>`".
bool IsEngineCall(const char *params);

// The value of a rule action's parameter. A parameter that is not an
// engine call is its own value. An engine call runs the forms-engine
// location with "-z1", its arguments and the spool name, and its value is
// the first line (at most 255 characters) of "<spool>.txt", which is then
// deleted. 0 with *value set; a negative code when no value could be had,
// and the action that needed it must fail: -1 an argument missing; -2 no
// action spool name; -3 spool not created or written; -4 no forms engine,
// or its run failed to start or end; -5 no result file.
int GetParamsValue(const char *params, const AuthEntry *entry, const char *actionedBy,
                   std::string *value);
