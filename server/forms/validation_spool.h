// The spool of the validation and look-up jobs, in the job's spool file:
//   TAGNAME:<the job's tag file>
//   VALIDATEACTION:<action>      (when an action is given)
//   GridData:1                   (when grid data are given and not empty)
//   the entry spool, which needs the recipient's e-mail address (a group
//   recipient is taken as its first member)
// and with grid data: a form feed, the grid with every row led by "D" (the
// part up to the grid's own first form feed stays as it is; a grid without
// one gets a form feed after it), then "End of data\n".
#pragma once

#include "server/model/authentry.h"

// 0; -1 no entry; -2 the spool cannot be created; -3 the grid cannot be
// written ("Error writing grid data"); the entry spool's code less 5
// (-6, -7) when it fails, the head lines then written.
int WriteValidationSpool(const AuthEntry *entry, const char *grid, const char *validateAction,
                         const char *job);
