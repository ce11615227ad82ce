// The mail about an entry to the recipient of its state (mail_jobs.h).
#include <cstdio>
#include <string>

#include "server/connection/connection.h"
#include "server/forms/combined_log.h"
#include "server/forms/engine_run.h"
#include "server/forms/entry_spool.h"
#include "server/forms/forms_options.h"
#include "server/forms/job_files.h"
#include "server/forms/job_io.h"
#include "server/forms/mail_jobs.h"
#include "server/model/authentry.h"
#include "server/model/route_states.h"

int SendAuthMail(AuthEntry *entry, int reminder) {
  if (entry == nullptr) return -1;
  if (!IsFormsEngineSet()) return 0;
  if (IsAutoAcceptState(entry) || entry->stateNumber == CompletedOkState ||
      entry->stateNumber == CompletedFailState)
    return 0;
  if (!reminder && (entry->stateNumber & QueryStateFlag) != 0) return 0;
  std::string spoolName = JobSpoolName(kJobAuthMail);
  FILE *spool = CreateJobFile(spoolName);
  if (spool == nullptr) {
    ReportOrvixError("Unable to create mail file %s", spoolName.c_str());
    return -1;
  }
  int r = WriteEntrySpool(spool, entry, 0);
  if (fclose(spool) != 0 && r == 0) r = -1;
  if (r != 0) return r;
  if (RunEngineJob(JobLogName(kJobAuthMail), JobDefinitionName(kJobAuthMail), spoolName) != 0) {
    ReportOrvixError("Error running plendra to send mail out");
    return -2;
  }
  CopyJobToCombinedLogs(kCombinedAuthMail, kJobAuthMail, false);
  return 0;
}
