// The spool of the validation and look-up jobs, in the job's spool file:
//   TAGNAME:<the job's tag file>
//   VALIDATEACTION:<action>      (when an action is given)
//   GridData:1                   (when grid data are given and not empty)
//   the entry spool, which needs the recipient's e-mail address (a group
//   recipient is taken as its first member), naming actionedBy
// and with grid data: a form feed, the grid with every row led by "D" (the
// part up to the grid's own first form feed stays as it is; a grid without
// one gets a form feed after it), then "End of data\n".
#pragma once

#include "server/forms/job_runner.h"
#include "server/model/authentry.h"

// The validation or look-up job `job` with its spool writer; the caller
// adds the definition, what follows the spool, and runs it. The pointers
// must outlive the run.
FormsJob ValidationSpoolJob(const AuthEntry *entry, const char *actionedBy, const char *grid,
                            const char *validateAction, const char *job);

// The spool's code of such a job's outcome: 0 once the spool is written;
// -2 the spool cannot be created (or closed, or its head lines written);
// -3 the grid cannot be written ("Error writing grid data"); the entry
// spool's code less 5 (-6, -7) when it fails, the head lines then written.
int ValidationSpoolResult(const FormsJobOutcome &outcome);

// The spool alone, without a run: -1 no entry, else the code above.
int WriteValidationSpool(const AuthEntry *entry, const char *actionedBy, const char *grid,
                         const char *validateAction, const char *job);
