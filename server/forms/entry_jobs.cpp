#include "server/forms/entry_jobs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "common/logline.h"
#include "server/connection/connection.h"
#include "server/forms/entry_spool.h"
#include "server/forms/forms_options.h"
#include "server/forms/grid_files.h"
#include "server/forms/job_files.h"
#include "server/forms/job_io.h"
#include "server/forms/job_runner.h"
#include "server/forms/spool_lines.h"
#include "server/model/route_list.h"
#include "server/store/odbc_entries.h"

namespace {

constexpr const char *kCurrentTable = "QUORV";
constexpr const char *kHistoryTable = "AUTHHIST";

}  // namespace

int RunCompletedAuthForm(const AuthEntry *entry) {
  if (!IsFormsEngineSet() || entry == nullptr) return -1;
  if (entry->stateNumber != CompletedOkState && entry->stateNumber != CompletedFailState) return -1;
  const char *job = entry->stateNumber == CompletedOkState ? kJobAuthOk : kJobAuthFail;
  std::string definition = JobDefinitionName(job);
  if (!JobFileExists(definition)) return 0;
  std::string reference(entry->reference, strnlen(entry->reference, sizeof entry->reference));
  FormsJob form;
  form.job = job;
  form.definition = definition;
  form.combinedLogsBit = kCombinedCompletedForm;
  form.writeSpool = [&reference](FILE *spool) {
    return WriteHistorySpool(reference.c_str(), spool);
  };
  FormsJobOutcome outcome = RunFormsJob(form);
  switch (outcome.stage) {
    case FormsJobStage::kSpoolNotCreated:
      WriteLogMessage(1, "Unable to create auth history spool file %s", outcome.spoolName.c_str());
      return -4;
    case FormsJobStage::kSpoolNotWritten: return outcome.writerResult - 10;
    case FormsJobStage::kSpoolNotClosed: return -12;  // -2 less 10, as a writer's failure
    case FormsJobStage::kRunFailed:
      ReportOrvixError("Error running plendra to handle completed authorisation");
      return -5;
    case FormsJobStage::kStoppedBeforeRun:
    case FormsJobStage::kNotRun:
    case FormsJobStage::kDone: break;
  }
  return 0;
}

int DeleteAuthEntry(const char *reference, const AuthUser *deletingUser) {
  std::string deletedBy =
      deletingUser != nullptr
          ? std::string(deletingUser->userName,
                        strnlen(deletingUser->userName, sizeof deletingUser->userName))
          : std::string("Unknown user");
  AuthEntry deleted = {};
  const AuthEntry *found = reference != nullptr ? ODBCFindCurrentAuthEntry(reference) : nullptr;
  if (found != nullptr) deleted = *found;

  char status[128];
  int outcome = ODBCDeleteAuthEntry(kCurrentTable, reference, deletingUser);
  if (outcome < 0) {
    snprintf(status, sizeof status, "Failed deletion in current auths with %d", outcome);
  } else {
    DeleteEntryFiles(reference);
    outcome = ODBCDeleteAuthEntry(kHistoryTable, reference, deletingUser);
    if (outcome < 0)
      snprintf(status, sizeof status, "Deleted from current, but failed in history with %d",
               outcome);
    else
      snprintf(status, sizeof status, "Deleted reference from both current and history");
  }

  FormsJob job;
  job.job = kJobAuthDelete;
  job.definition = JobDefinitionName(kJobAuthDelete);
  job.run = IsFormsEngineSet() && JobFileExists(job.definition);
  job.combinedLogsBit = kCombinedAuthDelete;
  job.stopOnSpoolFailure = false;
  job.copyAfterFailedRun = true;
  job.writeSpool = [&](FILE *spool) {
    if (found != nullptr) {
      WriteSpoolString(spool, SpoolLine("SPOOL_MODE:", "FULL", "\r\n") +
                                  SpoolLine("STATUS:", status, "\r\n") +
                                  SpoolLine("DELETED_BY:", deletedBy.c_str(), "\r\n"));
      WriteEntrySpool(spool, &deleted, 1, nullptr);
    } else {
      WriteSpoolString(spool, SpoolLine("SPOOL_MODE:", "SIMPLE", "\r\n") +
                                  SpoolLine("REFERENCE:", reference, "\r\n") +
                                  SpoolLine("STATUS:", status, "\r\n") +
                                  SpoolLine("DELETED_BY:", deletedBy.c_str(), "\r\n"));
    }
    return 0;
  };
  job.afterRun = [](bool succeeded) {
    if (!succeeded) WriteLogMessage(1, "Error running plendra on authdelete.def");
  };
  if (RunFormsJob(job).stage == FormsJobStage::kSpoolNotCreated)
    WriteLogMessage(1, "Unable to create authdelete spool file");
  return outcome;
}

char *RunAllowedRoutesForm(const char *definition, const AuthEntry *entry) {
  std::string spoolName = JobSpoolName(kJobAllowedRoutes);
  std::string tagName = JobTagName(kJobAllowedRoutes);
  if (!RemoveJobFile(spoolName, nullptr)) {
    WriteLogMessage(1, "Unable to remove old allowed routes spool file");
    return nullptr;
  }
  if (!RemoveJobFile(tagName, nullptr)) {
    WriteLogMessage(1, "Unable to remove old allowed routes tag file");
    return nullptr;
  }
  FormsJob job;
  job.job = kJobAllowedRoutes;
  job.definition = definition != nullptr ? definition : "";
  job.run = IsFormsEngineSet() && definition != nullptr;
  job.combinedLogsBit = kCombinedAllowedRoutes;
  job.answer = JobAnswer::kTagFile;
  job.writeSpool = [&tagName, entry](FILE *spool) {
    bool ok = WriteSpoolString(spool, SpoolLine("TAGNAME:", tagName.c_str())) == 0;
    int entryResult = WriteEntrySpool(spool, entry, 1, nullptr);
    ok = WriteSpoolText(spool, "\f~~!~~ RULES START ~~!~~\n") == 0 && ok;
    ok = DumpRouteNames(spool) == 0 && ok;
    ok = WriteSpoolText(spool, "~~!~~ RULES END ~~!~~\n") == 0 && ok;
    return entryResult != 0 || !ok ? -1 : 0;
  };
  FormsJobOutcome outcome = RunFormsJob(job);
  switch (outcome.stage) {
    case FormsJobStage::kSpoolNotCreated:
      WriteLogMessage(1, "Unable to create allowed routes spool file %s", spoolName.c_str());
      return nullptr;
    case FormsJobStage::kSpoolNotWritten:
    case FormsJobStage::kSpoolNotClosed:
      WriteLogMessage(1, "Error creating allowed routes spool file");
      return nullptr;
    case FormsJobStage::kStoppedBeforeRun:
    case FormsJobStage::kNotRun:
    case FormsJobStage::kRunFailed:
      WriteLogMessage(1, "Error running plendra to get allowed routes");
      return nullptr;
    case FormsJobStage::kDone: break;
  }

  FILE *tag = OpenJobFileForReading(tagName);
  if (tag == nullptr) {
    WriteLogMessage(1, "Unable to read allowed routes tag file");
    return nullptr;
  }
  std::string bytes;
  bool failed = !ReadJobStream(tag, &bytes);
  fclose(tag);
  if (failed) {
    WriteLogMessage(1, "Error reading allowed routes tag file");
    return nullptr;
  }
  char *text = static_cast<char *>(calloc(bytes.size() + 1, 1));
  if (text == nullptr) {
    WriteLogMessage(1, "Unable to allocate %d bytes for allowed routes buffer",
                    static_cast<int>(bytes.size() + 1));
    return nullptr;
  }
  memcpy(text, bytes.data(), bytes.size());
  return text;
}
