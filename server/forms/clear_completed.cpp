/*
 * Clears completed entries in one pass: ODBCCollectCompletedReferences fills a reference tree,
 * RunFormsJob writes that tree's history into the authhistory spool and, with the definition file,
 * runs the engine on it, and only then does ODBCDeleteClearedEntries remove the rows. Every step
 * shares the one tree. ClearCompletedEntries frees it on each failure and leaves it to
 * StartClearCompleted on success, which counts it, deletes the grid files and frees it. Audits go
 * through the single callback set by SetClearCompletedAudit, and timings are logged only with
 * detailed debugging.
 */
#include "server/forms/clear_completed.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "common/logline.h"
#include "server/forms/entry_spool.h"
#include "server/forms/forms_options.h"
#include "server/forms/grid_files.h"
#include "server/forms/job_files.h"
#include "server/forms/job_io.h"
#include "server/forms/job_runner.h"
#include "server/forms/spool_lines.h"
#include "server/model/authentry.h"
#include "server/store/odbc_clear.h"

namespace {

// Sub-action name passed with every audit of this file.
const char kSubAction[] = "ClearCompleted";

// Audit callback shared by all runs; while it is nullptr, Audit does nothing.
ClearCompletedAudit g_audit = nullptr;

void Audit(const AuthUser *actor, int action, const char *message, const char *xml = nullptr) {
  if (g_audit != nullptr) g_audit(action, kSubAction, message, xml, actor);
}

using Clock = std::chrono::steady_clock;

// Elapsed time is truncated to whole milliseconds and then shown in seconds: 1234.9 ms gives
// 1.234.
double Seconds(Clock::time_point since) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
  return static_cast<double>(ms) / 1000.0;
}

// Per-row callback of ODBCCreateCompletedEntriesSpoolFile, whose context is the open spool. It
// gives 0 only when both the entry spool and its form-feed separator were written, else -1.
int WriteHistoryRow(const AuthEntry *row, void *context) {
  FILE *spool = static_cast<FILE *>(context);
  return WriteEntrySpool(spool, row, 1, nullptr) == 0 && WriteSpoolText(spool, "\f") == 0 ? 0 : -1;
}

// Tree visitor for DeleteTreeEntryFiles; it returns 0 whatever DeleteEntryFiles did.
int DeleteFilesOf(const char *reference, void *) {
  DeleteEntryFiles(reference);
  return 0;
}

// Frees the tree and nulls the caller's pointer, so a failure return never leaves it pointing at
// freed nodes; the code is passed through.
int Drop(ReferenceTreeNode **root, int code) {
  FreeTreeNodes(*root);
  *root = nullptr;
  return code;
}

}  // namespace

void SetClearCompletedAudit(ClearCompletedAudit audit) { g_audit = audit; }

int ClearCompletedEntries(uint32_t cutoff, ReferenceTreeNode **root, const AuthUser *actor) {
  if (root == nullptr) return -1;
  const FormsOptions &options = GetFormsOptions();
  const bool timed = options.detailedDebugging != 0;
  const std::string files = options.homeDir + kJobAuthHistory;
  const std::string definition = files + ".def";
  const std::string spoolPath = files + ".spl";
  const bool hasDefinition = JobFileExists(definition);

  Clock::time_point t = Clock::now();
  // At most clearCompletedMax references go into the tree. A negative result is returned as it is,
  // after whatever was collected has been freed.
  int r = ODBCCollectCompletedReferences(cutoff, options.clearCompletedMax, root);
  if (r < 0) return Drop(root, r);
  if (timed) WriteLogMessage(1, "SQL to get entries took %f seconds", Seconds(t));
  // An empty select returns 1 with nothing to free and nothing run.
  if (*root == nullptr) return 1;

  // The history leaves the database only once the engine has made its
  // permanent record of the spool.
  FormsJob record;
  record.job = kJobAuthHistory;
  record.definition = definition;
  record.spoolPath = spoolPath;
  record.logArgument = "-l" + files + ".log";  // one argument, as the engine has always had it
  record.run = hasDefinition && IsFormsEngineSet();
  // Without the definition no writer is set, so the spool stays empty.
  if (hasDefinition) {
    // t is restarted here and again in beforeRun, so the first log line times only the spool
    // writing and the last only the engine run.
    record.writeSpool = [&](FILE *spool) {
      t = Clock::now();
      if (ODBCCreateCompletedEntriesSpoolFile(*root, WriteHistoryRow, spool) != 0) return -1;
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
  // Every failure before the delete returns with the tree freed and no rows touched.
  switch (outcome.stage) {
    case FormsJobStage::kSpoolNotCreated:
      WriteLogMessage(1, "ClearCompletedEntries:Unable to create spool file %s", spoolPath.c_str());
      return Drop(root, -5);
    case FormsJobStage::kSpoolNotWritten:
    case FormsJobStage::kSpoolNotClosed:
      // A spool that did not reach the disk whole is no record of anything.
      WriteLogMessage(1, "ClearCompletedEntries:Unable to write spool file %s", spoolPath.c_str());
      RemoveJobFile(spoolPath, nullptr);
      return Drop(root, -5);
    case FormsJobStage::kStoppedBeforeRun:
    case FormsJobStage::kNotRun:
    case FormsJobStage::kRunFailed:
      if (!hasDefinition) break;  // nothing to run: the rows go all the same
      WriteLogMessage(1, "ClearCompletedEntries:Error during running plendra for authhistory");
      return Drop(root, -8);
    case FormsJobStage::kDone:
      if (timed) WriteLogMessage(1, "authhistory.def execution took %f seconds", Seconds(t));
      break;
  }

  // Reached only with a whole spool and, given the definition, a successful run; a failure here
  // also frees the tree.
  r = ODBCDeleteClearedEntries(*root, cutoff, timed, actor);
  if (r < 0) return Drop(root, r);
  return 0;
}

int StartClearCompleted(uint32_t cutoff, const AuthUser *actor) {
  Clock::time_point start = Clock::now();
  ReferenceTreeNode *root = nullptr;
  Audit(actor, kAuditClearStarting, "Starting clear complete process");
  int r = ClearCompletedEntries(cutoff, &root, actor);
  if (r < 0) {
    char message[96];
    std::snprintf(message, sizeof message, "Clear complete process ended with fail code %d", r);
    Audit(actor, kAuditClearFailed, message);
    // Failure codes are shifted down by 10: -5 becomes -15.
    return r - 10;
  }
  if (r == 1) {
    Audit(actor, kAuditClearEnded, "Clear complete process ended with nothing to clear",
          "<CLEARCOUNT>0</CLEARCOUNT>");
    return 0;
  }
  // Counted before the free. The grid files go only after ClearCompletedEntries has deleted the
  // rows.
  int n = CountReferenceTreeNodes(root);
  DeleteTreeEntryFiles(root);
  FreeTreeNodes(root);
  char xml[64];
  std::snprintf(xml, sizeof xml, "<CLEARCOUNT>%d</CLEARCOUNT>", n);
  Audit(actor, kAuditClearEnded, "Clear complete process ended in success", xml);
  if (GetFormsOptions().detailedDebugging)
    WriteLogMessage(1, "ClearCompleted process deleted %d entries in %f seconds", n,
                    Seconds(start));
  return 0;
}

void DeleteTreeEntryFiles(const ReferenceTreeNode *node) {
  VisitTreePostOrder(node, DeleteFilesOf, nullptr);
}
