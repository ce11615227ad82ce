/*
 * Builds the forms-engine jobs about entries. Each one fills a FormsJob with a job name, a
 * definition, a spool-writer lambda and options, hands it to RunFormsJob, and maps the stage of
 * the outcome to its own codes. The writers reuse WriteEntrySpool and the SpoolLine helpers, and
 * the history writers fetch AUTHHIST rows through ODBCSelectAuthHistory and
 * ODBCFetchAuthHistoryRow. RunAllowedRoutesForm alone reads an answer back, from the job's tag
 * file. The stages differ in what counts as failure: a completed form that is not run still gives
 * 0, while an allowed-routes job that is not run gives nullptr.
 */
#include "server/forms/entry_jobs.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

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
#include "server/store/odbc_bind.h"
#include "server/store/odbc_entries.h"

namespace {

using Clock = std::chrono::steady_clock;

// Elapsed time truncated to milliseconds and shown in seconds: 2.5009 s becomes 2.5.
double Seconds(Clock::time_point since) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
  return static_cast<double>(ms) / 1000.0;
}

// Path prefix without extension; .def, .spl and .log are appended to it.
std::string HistoryRecordFiles(void) { return GetFormsOptions().homeDir + kJobAuthHistory; }

// Every AUTHHIST row of the reference, oldest first, each as an entry
// spool and a form feed. 0; -1 the read could not start; -2 a row could
// not be written; -3 a fetch failed.
int WriteHistoryOfReference(FILE *spool, const char *reference, const char *actionedBy) {
  // One bound row is reused by every fetch; each fetch overwrites it before it is written.
  AuthEntry row = {};
  EntryBinding binding;
  if (!ODBCSelectAuthHistory(reference, &row, &binding)) return -1;
  for (;;) {
    // A positive result is a fetched row, 0 the end of the rows, a negative one a failed fetch.
    int fetched = ODBCFetchAuthHistoryRow(&row, &binding);
    if (fetched == 0) break;
    if (fetched < 0) return -3;
    if (WriteEntrySpool(spool, &row, 1, nullptr, actionedBy) != 0 ||
        WriteSpoolText(spool, "\f") != 0) {
      ODBCCloseAuthHistory();
      return -2;
    }
  }
  ODBCCloseAuthHistory();
  return 0;
}

}  // namespace

int RunCompletedAuthForm(const AuthEntry *entry, const char *actionedBy) {
  if (!IsFormsEngineSet() || entry == nullptr) return -1;
  // Only the two finishing states have a form, and the state picks the ok or fail job.
  if (entry->stateNumber != CompletedOkState && entry->stateNumber != CompletedFailState) return -1;
  const char *job = entry->stateNumber == CompletedOkState ? kJobAuthOk : kJobAuthFail;
  std::string definition = JobDefinitionName(job);
  // With no definition, 0 is returned before any spool is written.
  if (!JobFileExists(definition)) return 0;
  // The reference may fill its array without a NUL, so its length is bounded by the array.
  std::string reference(entry->reference, strnlen(entry->reference, sizeof entry->reference));
  FormsJob form;
  form.job = job;
  form.definition = definition;
  form.combinedLogsBit = kCombinedCompletedForm;
  // The lambda holds reference by reference; it is only called inside RunFormsJob, while reference
  // is alive.
  form.writeSpool = [&reference, actionedBy](FILE *spool) {
    return WriteHistorySpool(reference.c_str(), spool, actionedBy);
  };
  FormsJobOutcome outcome = RunFormsJob(form);
  switch (outcome.stage) {
    case FormsJobStage::kSpoolNotCreated:
      WriteLogMessage(1, "Unable to create auth history spool file %s", outcome.spoolName.c_str());
      return -4;
    // The writer's own code less 10: a writer result of -3 gives -13.
    case FormsJobStage::kSpoolNotWritten: return outcome.writerResult - 10;
    case FormsJobStage::kSpoolNotClosed: return -12;  // -2 less 10, as a writer's failure
    case FormsJobStage::kRunFailed:
      ReportOrvixError("Error running plendra to handle completed authorisation");
      return -5;
    // Not run or stopped counts as done for the completed form.
    case FormsJobStage::kStoppedBeforeRun:
    case FormsJobStage::kNotRun:
    case FormsJobStage::kDone: break;
  }
  return 0;
}

void RunDeleteForm(const AuthEntry *deleted, const char *reference, const char *status,
                   const AuthUser *deletedBy, const char *actionedBy) {
  // The user name is bounded by its array, like the reference above.
  std::string deleter = deletedBy != nullptr
                            ? std::string(deletedBy->userName,
                                          strnlen(deletedBy->userName, sizeof deletedBy->userName))
                            : std::string("Unknown user");
  FormsJob job;
  job.job = kJobAuthDelete;
  job.definition = JobDefinitionName(kJobAuthDelete);
  job.run = IsFormsEngineSet() && JobFileExists(job.definition);
  job.combinedLogsBit = kCombinedAuthDelete;
  job.stopOnSpoolFailure = false;
  job.copyAfterFailedRun = true;
  // Write results are ignored and the lambda returns 0, so the spool counts as written. FULL
  // carries the whole deleted entry, SIMPLE only the reference.
  job.writeSpool = [&](FILE *spool) {
    if (deleted != nullptr) {
      WriteSpoolString(spool, SpoolLine("SPOOL_MODE:", "FULL", "\r\n") +
                                  SpoolLine("STATUS:", status, "\r\n") +
                                  SpoolLine("DELETED_BY:", deleter.c_str(), "\r\n"));
      WriteEntrySpool(spool, deleted, 1, nullptr, actionedBy);
    } else {
      WriteSpoolString(spool, SpoolLine("SPOOL_MODE:", "SIMPLE", "\r\n") +
                                  SpoolLine("REFERENCE:", reference, "\r\n") +
                                  SpoolLine("STATUS:", status, "\r\n") +
                                  SpoolLine("DELETED_BY:", deleter.c_str(), "\r\n"));
    }
    return 0;
  };
  job.afterRun = [](bool succeeded) {
    if (!succeeded) WriteLogMessage(1, "Error running plendra on authdelete.def");
  };
  // Only a spool that was never created is logged here; a failed run is logged by afterRun.
  if (RunFormsJob(job).stage == FormsJobStage::kSpoolNotCreated)
    WriteLogMessage(1, "Unable to create authdelete spool file");
}

char *RunAllowedRoutesForm(const char *definition, const AuthEntry *entry, const char *actionedBy) {
  std::string spoolName = JobSpoolName(kJobAllowedRoutes);
  std::string tagName = JobTagName(kJobAllowedRoutes);
  // Old spool and tag files are removed first, so a tag file left by an earlier run is never read
  // as this run's answer; failing to remove either gives nullptr.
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
  job.writeSpool = [&tagName, entry, actionedBy](FILE *spool) {
    // Each part is written even after an earlier failure, because every later write comes before
    // "&& ok" and is never short-circuited. Any failure makes the result -1.
    bool ok = WriteSpoolString(spool, SpoolLine("TAGNAME:", tagName.c_str())) == 0;
    int entryResult = WriteEntrySpool(spool, entry, 1, nullptr, actionedBy);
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
    // Any end but kDone gives nullptr, since the answer comes only from a finished run.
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
  // One extra zeroed byte ends the text, so an empty tag file gives a one-byte empty string.
  char *text = static_cast<char *>(calloc(bytes.size() + 1, 1));
  if (text == nullptr) {
    WriteLogMessage(1, "Unable to allocate %d bytes for allowed routes buffer",
                    static_cast<int>(bytes.size() + 1));
    return nullptr;
  }
  memcpy(text, bytes.data(), bytes.size());
  return text;
}

bool HistoryRecordDefinitionExists(void) { return JobFileExists(HistoryRecordFiles() + ".def"); }

// Same job, files and codes as the record in ClearCompletedEntries, but the spool is written
// reference by reference from AUTHHIST instead of from a tree.
int RunHistoryRecordForm(const std::vector<std::string> &references, bool hasDefinition,
                         const char *actionedBy) {
  const bool timed = GetFormsOptions().detailedDebugging != 0;
  const std::string files = HistoryRecordFiles();
  const std::string spoolPath = files + ".spl";
  // Reset again in the writer and in beforeRun, so each log line times only its own step.
  Clock::time_point t = Clock::now();
  // The history leaves the database only once the engine has made its
  // permanent record of the spool.
  FormsJob record;
  record.job = kJobAuthHistory;
  record.definition = files + ".def";
  record.spoolPath = spoolPath;
  record.logArgument = "-l" + files + ".log";  // one argument, as the engine has always had it
  record.run = hasDefinition && IsFormsEngineSet();
  if (hasDefinition) {
    record.writeSpool = [&](FILE *spool) {
      t = Clock::now();
      // References are written in the given order; the first that fails ends the writer with -1.
      for (const std::string &reference : references)
        if (WriteHistoryOfReference(spool, reference.c_str(), actionedBy) != 0) return -1;
      if (timed)
        WriteLogMessage(1, "ODBCCreateCompletedEntriesSpoolFile took %f seconds", Seconds(t));
      return 0;
    };
  }
  record.beforeRun = [&t] {
    t = Clock::now();
    return true;
  };
  FormsJobOutcome outcome = RunFormsJob(record);
  switch (outcome.stage) {
    case FormsJobStage::kSpoolNotCreated:
      WriteLogMessage(1, "ClearCompletedEntries:Unable to create spool file %s", spoolPath.c_str());
      return -5;
    case FormsJobStage::kSpoolNotWritten:
    case FormsJobStage::kSpoolNotClosed:
      // A spool that did not reach the disk whole is no record of anything.
      WriteLogMessage(1, "ClearCompletedEntries:Unable to write spool file %s", spoolPath.c_str());
      RemoveJobFile(spoolPath, nullptr);
      return -5;
    case FormsJobStage::kStoppedBeforeRun:
    case FormsJobStage::kNotRun:
    case FormsJobStage::kRunFailed:
      if (!hasDefinition) break;  // nothing to run: the rows go all the same
      WriteLogMessage(1, "ClearCompletedEntries:Error during running plendra for authhistory");
      return -8;
    case FormsJobStage::kDone:
      if (timed) WriteLogMessage(1, "authhistory.def execution took %f seconds", Seconds(t));
      break;
  }
  return 0;
}
