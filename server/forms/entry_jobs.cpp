#include "server/forms/entry_jobs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/logline.h"
#include "server/connection/connection.h"
#include "server/forms/combined_log.h"
#include "server/forms/engine_run.h"
#include "server/forms/entry_spool.h"
#include "server/forms/forms_options.h"
#include "server/forms/grid_files.h"
#include "server/forms/job_files.h"
#include "server/forms/job_io.h"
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
  std::string spoolName = JobSpoolName(job);
  FILE *spool = CreateJobFile(spoolName);
  if (spool == nullptr) {
    WriteLogMessage(1, "Unable to create auth history spool file %s", spoolName.c_str());
    return -4;
  }
  std::string reference(entry->reference, strnlen(entry->reference, sizeof entry->reference));
  int r = WriteHistorySpool(reference.c_str(), spool);
  if (fclose(spool) != 0 && r == 0) r = -2;
  if (r != 0) return r - 10;
  if (RunEngineJob(JobLogName(job), definition, spoolName) != 0) {
    ReportOrvixError("Error running plendra to handle completed authorisation");
    return -5;
  }
  CopyJobToCombinedLogs(kCombinedCompletedForm, job, false);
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
  int outcome = ODBCDeleteAuthEntry(kCurrentTable, reference);
  if (outcome < 0) {
    snprintf(status, sizeof status, "Failed deletion in current auths with %d", outcome);
  } else {
    DeleteEntryFiles(reference);
    outcome = ODBCDeleteAuthEntry(kHistoryTable, reference);
    if (outcome < 0)
      snprintf(status, sizeof status, "Deleted from current, but failed in history with %d",
               outcome);
    else
      snprintf(status, sizeof status, "Deleted reference from both current and history");
  }

  std::string spoolName = JobSpoolName(kJobAuthDelete);
  FILE *spool = CreateJobFile(spoolName);
  if (spool == nullptr) {
    WriteLogMessage(1, "Unable to create authdelete spool file");
    return outcome;
  }
  if (found != nullptr) {
    WriteSpoolString(spool, SpoolLine("SPOOL_MODE:", "FULL", "\r\n") +
                                SpoolLine("STATUS:", status, "\r\n") +
                                SpoolLine("DELETED_BY:", deletedBy.c_str(), "\r\n"));
    WriteEntrySpool(spool, &deleted, 1);
  } else {
    WriteSpoolString(spool, SpoolLine("SPOOL_MODE:", "SIMPLE", "\r\n") +
                                SpoolLine("REFERENCE:", reference, "\r\n") +
                                SpoolLine("STATUS:", status, "\r\n") +
                                SpoolLine("DELETED_BY:", deletedBy.c_str(), "\r\n"));
  }
  fclose(spool);

  std::string definition = JobDefinitionName(kJobAuthDelete);
  if (IsFormsEngineSet() && JobFileExists(definition)) {
    if (RunEngineJob(JobLogName(kJobAuthDelete), definition, spoolName) != 0)
      WriteLogMessage(1, "Error running plendra on authdelete.def");
    CopyJobToCombinedLogs(kCombinedAuthDelete, kJobAuthDelete, false);
  }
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
  FILE *spool = CreateJobFile(spoolName);
  if (spool == nullptr) {
    WriteLogMessage(1, "Unable to create allowed routes spool file %s", spoolName.c_str());
    return nullptr;
  }
  bool ok = WriteSpoolString(spool, SpoolLine("TAGNAME:", tagName.c_str())) == 0;
  int entryResult = WriteEntrySpool(spool, entry, 1);
  ok = WriteSpoolText(spool, "\f~~!~~ RULES START ~~!~~\n") == 0 && ok;
  ok = DumpRouteNames(spool) == 0 && ok;
  ok = WriteSpoolText(spool, "~~!~~ RULES END ~~!~~\n") == 0 && ok;
  ok = fclose(spool) == 0 && ok;
  if (entryResult != 0 || !ok) {
    WriteLogMessage(1, "Error creating allowed routes spool file");
    return nullptr;
  }
  if (!IsFormsEngineSet() || definition == nullptr ||
      RunEngineJob(JobLogName(kJobAllowedRoutes), definition, spoolName) != 0) {
    WriteLogMessage(1, "Error running plendra to get allowed routes");
    return nullptr;
  }
  CopyJobToCombinedLogs(kCombinedAllowedRoutes, kJobAllowedRoutes, true);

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
