// The mail about an entry to the recipient of its state (mail_jobs.h).
#include <cstdio>
#include <functional>
#include <string>

#include "server/connection/connection.h"
#include "server/forms/entry_spool.h"
#include "server/forms/forms_options.h"
#include "server/forms/job_files.h"
#include "server/forms/job_runner.h"
#include "server/forms/mail_jobs.h"
#include "server/model/authentry.h"
#include "server/model/route_states.h"

// Returns 0 when the mail goes out and also when it is skipped on purpose: no forms engine, an
// auto-accept state, either completed state, or a query state outside a reminder. Only a negative
// value means the mail failed.
int SendAuthMail(AuthEntry *entry, int reminder, const char *member, const char *actionedBy) {
  if (entry == nullptr) return -1;
  if (!IsFormsEngineSet()) return 0;
  if (IsAutoAcceptState(entry) || entry->stateNumber == CompletedOkState ||
      entry->stateNumber == CompletedFailState)
    return 0;
  // A state with the query flag bit set is mailed only as a reminder (reminder non-zero), never
  // for its first mail.
  if (!reminder && (entry->stateNumber & QueryStateFlag) != 0) return 0;
  FormsJob job;
  job.job = kJobAuthMail;
  job.definition = JobDefinitionName(kJobAuthMail);
  job.combinedLogsBit = kCombinedAuthMail;
  // The lambda keeps raw pointers, which RunFormsJob uses before it returns. allowNoEmail 0 makes
  // a recipient without an e-mail address fail with -2, and nothing is written.
  job.writeSpool = [entry, member, actionedBy](FILE *spool) {
    return WriteEntrySpool(spool, entry, 0, member, actionedBy);
  };
  FormsJobOutcome outcome = RunFormsJob(job);
  switch (outcome.stage) {
    case FormsJobStage::kSpoolNotCreated:
      ReportOrvixError("Unable to create mail file %s", outcome.spoolName.c_str());
      return -1;
    // The writer's code comes back unchanged, for example -2 for a recipient without an address,
    // so callers can tell it apart from -1.
    case FormsJobStage::kSpoolNotWritten: return outcome.writerResult;
    case FormsJobStage::kSpoolNotClosed: return -1;
    case FormsJobStage::kRunFailed:
      ReportOrvixError("Error running plendra to send mail out");
      return -2;
    // Neither stage can arise here because the job keeps run true and sets no beforeRun, so both
    // fall through to 0 with kDone.
    case FormsJobStage::kStoppedBeforeRun:
    case FormsJobStage::kNotRun:
    case FormsJobStage::kDone: break;
  }
  return 0;
}
