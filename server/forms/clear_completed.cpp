#include "server/forms/clear_completed.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "common/logline.h"
#include "server/forms/engine_run.h"
#include "server/forms/entry_spool.h"
#include "server/forms/forms_options.h"
#include "server/forms/grid_files.h"
#include "server/forms/job_io.h"
#include "server/forms/spool_lines.h"
#include "server/model/authentry.h"
#include "server/store/odbc_clear.h"

namespace {

const char kSubAction[] = "ClearCompleted";

ClearCompletedAudit g_audit = nullptr;

void Audit(int action, const char *message, const char *xml = nullptr) {
  if (g_audit != nullptr) g_audit(action, kSubAction, message, xml);
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
  return static_cast<double>(ms) / 1000.0;
}

int WriteHistoryRow(const AuthEntry *row, void *context) {
  FILE *spool = static_cast<FILE *>(context);
  return WriteEntrySpool(spool, row, 1) == 0 && WriteSpoolText(spool, "\f") == 0 ? 0 : -1;
}

int DeleteFilesOf(const char *reference, void *) {
  DeleteEntryFiles(reference);
  return 0;
}

int Drop(ReferenceTreeNode **root, int code) {
  FreeTreeNodes(*root);
  *root = nullptr;
  return code;
}

}  // namespace

void SetClearCompletedAudit(ClearCompletedAudit audit) { g_audit = audit; }

int ClearCompletedEntries(uint32_t cutoff, ReferenceTreeNode **root) {
  if (root == nullptr) return -1;
  const FormsOptions &options = GetFormsOptions();
  const bool timed = options.detailedDebugging != 0;
  const std::string definition = options.homeDir + "authhistory.def";
  const std::string spoolPath = options.homeDir + "authhistory.spl";
  const bool hasDefinition = JobFileExists(definition);

  Clock::time_point t = Clock::now();
  int r = ODBCCollectCompletedReferences(cutoff, options.clearCompletedMax, root);
  if (r < 0) return Drop(root, r);
  if (timed) WriteLogMessage(1, "SQL to get entries took %f seconds", Seconds(t));
  if (*root == nullptr) return 1;

  FILE *spool = CreateJobFile(spoolPath);
  if (spool == nullptr) {
    WriteLogMessage(1, "ClearCompletedEntries:Unable to create spool file %s", spoolPath.c_str());
    return Drop(root, -5);
  }
  bool written = true;
  if (hasDefinition) {
    t = Clock::now();
    written = ODBCCreateCompletedEntriesSpoolFile(*root, WriteHistoryRow, spool) == 0;
    if (written && timed)
      WriteLogMessage(1, "ODBCCreateCompletedEntriesSpoolFile took %f seconds", Seconds(t));
  }
  // A spool that did not reach the disk whole is no record of anything.
  if (fclose(spool) != 0) written = false;
  if (!written) {
    WriteLogMessage(1, "ClearCompletedEntries:Unable to write spool file %s", spoolPath.c_str());
    RemoveJobFile(spoolPath, nullptr);
    return Drop(root, -5);
  }

  // The history leaves the database only once the engine has made its
  // permanent record of the spool.
  if (hasDefinition) {
    t = Clock::now();
    int status = -1;
    if (IsFormsEngineSet()) {
      const std::vector<std::string> argv = {options.formsEngineLocation, "-z1",
                                             "-l" + options.homeDir + "authhistory.log", definition,
                                             spoolPath};
      status = RunEngine(argv);
    }
    if (status != 0) {
      WriteLogMessage(1, "ClearCompletedEntries:Error during running plendra for authhistory");
      return Drop(root, -8);
    }
    if (timed) WriteLogMessage(1, "authhistory.def execution took %f seconds", Seconds(t));
  }

  r = ODBCDeleteClearedEntries(*root, cutoff, timed);
  if (r < 0) return Drop(root, r);
  return 0;
}

int StartClearCompleted(uint32_t cutoff) {
  Clock::time_point start = Clock::now();
  ReferenceTreeNode *root = nullptr;
  Audit(kAuditClearStarting, "Starting clear complete process");
  int r = ClearCompletedEntries(cutoff, &root);
  if (r < 0) {
    char message[96];
    std::snprintf(message, sizeof message, "Clear complete process ended with fail code %d", r);
    Audit(kAuditClearFailed, message);
    return r - 10;
  }
  if (r == 1) {
    Audit(kAuditClearEnded, "Clear complete process ended with nothing to clear",
          "<CLEARCOUNT>0</CLEARCOUNT>");
    return 0;
  }
  int n = CountReferenceTreeNodes(root);
  DeleteTreeEntryFiles(root);
  FreeTreeNodes(root);
  char xml[64];
  std::snprintf(xml, sizeof xml, "<CLEARCOUNT>%d</CLEARCOUNT>", n);
  Audit(kAuditClearEnded, "Clear complete process ended in success", xml);
  if (GetFormsOptions().detailedDebugging)
    WriteLogMessage(1, "ClearCompleted process deleted %d entries in %f seconds", n,
                    Seconds(start));
  return 0;
}

void DeleteTreeEntryFiles(const ReferenceTreeNode *node) {
  VisitTreePostOrder(node, DeleteFilesOf, nullptr);
}
