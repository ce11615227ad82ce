// The forms-engine jobs about entries: the completed form at the
// finishing states, the record of a deleted entry, the routes a client
// may offer for an entry, and the permanent record of the entries a
// clearing of completed entries takes.
#pragma once

#include <string>
#include <vector>

#include "server/model/authentry.h"
#include "server/users/auth_user.h"

// The form of an entry that reached 1024 (authok) or 2048 (authfail), with
// the entry's whole history as its spool, every row naming actionedBy
// (entry_spool.h). 0, also when the job's
// definition file does not exist (nothing done); -1 no forms engine, no
// entry, or another state; -4 spool not created; the history spool's code
// less 10; -5 engine run failed.
int RunCompletedAuthForm(const AuthEntry *entry, const char *actionedBy);

// The record of a deletion: the delete spool (FULL with the deleted entry,
// naming actionedBy, when it was found, else SIMPLE with the reference; the
// STATUS line; who deleted it, "Unknown user" for nullptr), written
// whatever happens, then authdelete.def run when it exists. Its failures
// are logged only.
void RunDeleteForm(const AuthEntry *deleted, const char *reference, const char *status,
                   const AuthUser *deletedBy, const char *actionedBy);

// The routes a client may offer for an entry, as the engine's tag file
// says: a new text (free()), the empty text for an empty tag file, or
// nullptr. definition is the caller's definition file; the entry's spool
// names actionedBy.
char *RunAllowedRoutesForm(const char *definition, const AuthEntry *entry, const char *actionedBy);

// Whether "<home>authhistory.def" exists. A clearing asks before it chooses
// its entries.
bool HistoryRecordDefinitionExists(void);
// The history of the chosen entries as their permanent record: every
// AUTHHIST row of each reference in turn (an entry spool naming actionedBy
// and a form feed per row) into "<home>authhistory.spl", then, with the
// definition, the
// engine run on it ("-z1", "-l<home>authhistory.log", the definition, the
// spool). Without the definition the spool is left empty and nothing is
// run. 0 the record is made (or there is no definition); -5 the spool could
// not be made or written whole (it is then removed); -8 the engine did not
// make the record. Each failure is logged.
int RunHistoryRecordForm(const std::vector<std::string> &references, bool hasDefinition,
                         const char *actionedBy);
