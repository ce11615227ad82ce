#include "server/entries/clear_completed.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "common/logline.h"
#include "server/audit/audit.h"
#include "server/entries/entry_store.h"
#include "server/forms/entry_jobs.h"
#include "server/forms/forms_options.h"
#include "server/forms/grid_files.h"
#include "server/store/odbc_clear.h"
#include "server/store/odbc_connection.h"
#include "server/users/auth_user.h"

namespace {

const char kSubAction[] = "ClearCompleted";

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
  return static_cast<double>(ms) / 1000.0;
}

// Seconds since *start, which moves on to now.
double SecondsSince(Clock::time_point *start) {
  Clock::time_point now = Clock::now();
  double ms = static_cast<double>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now - *start).count());
  *start = now;
  return ms / 1000.0;
}

int Drop(ReferenceTreeNode **root, int code) {
  FreeTreeNodes(*root);
  *root = nullptr;
  return code;
}

// The AUTHHIST rows of every chosen reference, in order, each with its
// identifier pair and the audit of its deletion: 0 or the first negative
// result of a delete.
int DeleteTreeEntries(const std::vector<std::string> &references, const AuthUser *actingUser) {
  for (const std::string &reference : references) {
    int r = DeleteEntryRows("AUTHHIST", reference.c_str(), actingUser);
    if (r < 0) return r;
  }
  return 0;
}

// The QUORV row of every chosen reference that is still completed at or
// before the cut-off: 0 or -1.
int DeleteCompletedEntries(const std::vector<std::string> &references, uint32_t cutoff) {
  for (const std::string &reference : references)
    if (ODBCDeleteCompletedEntry(reference.c_str(), cutoff) < 0) return -1;
  return 0;
}

// Both deletes as one transaction: either every chosen entry's rows are
// gone, or none is. 0; -6 the history delete failed; -7 the current delete
// (or the commit) failed. With logTimes each delete's time is logged.
int DeleteClearedEntries(const std::vector<std::string> &references, uint32_t cutoff, bool logTimes,
                         const AuthUser *actingUser) {
  Clock::time_point start = Clock::now();
  if (ODBCBeginTransaction() < 0) {
    WriteLogMessage(0, "ODBCDeleteClearedEntries:Unable to begin a transaction");
    ODBCReportCurrentError();
    return -6;
  }
  // A failed statement is reported, which rolls the transaction back.
  if (DeleteTreeEntries(references, actingUser) < 0) {
    if (ODBCInTransaction()) ODBCEndTransaction(0);
    return -6;
  }
  if (logTimes) WriteLogMessage(1, "ODBCDeleteTreeEntries took %f seconds", SecondsSince(&start));
  if (DeleteCompletedEntries(references, cutoff) < 0) {
    if (ODBCInTransaction()) ODBCEndTransaction(0);
    return -7;
  }
  if (ODBCEndTransaction(1) == -1) {
    WriteLogMessage(0, "ODBCDeleteClearedEntries:Unable to commit the deletions");
    ODBCReportCurrentError();
    return -7;
  }
  if (logTimes)
    WriteLogMessage(1, "ODBCDeleteCompletedEntries took %f seconds", SecondsSince(&start));
  return 0;
}

}  // namespace

int ClearCompletedEntries(uint32_t cutoff, ReferenceTreeNode **root, const AuthUser *actingUser,
                          const char *actionedBy) {
  if (root == nullptr) return -1;
  const FormsOptions &options = GetFormsOptions();
  const bool timed = options.detailedDebugging != 0;
  const bool hasDefinition = HistoryRecordDefinitionExists();

  Clock::time_point t = Clock::now();
  int r = ODBCCollectCompletedReferences(cutoff, options.clearCompletedMax, root);
  if (r < 0) return Drop(root, r);
  if (timed) WriteLogMessage(1, "SQL to get entries took %f seconds", Seconds(t));
  if (*root == nullptr) return 1;

  // Spooled, recorded and deleted in the same order.
  const std::vector<std::string> chosen = TreeReferencesInPreOrder(*root);
  r = RunHistoryRecordForm(chosen, hasDefinition, actionedBy);
  if (r < 0) return Drop(root, r);
  r = DeleteClearedEntries(chosen, cutoff, timed, actingUser);
  if (r < 0) return Drop(root, r);
  return 0;
}

int StartClearCompleted(uint32_t cutoff, const AuthUser *actingUser, const char *actionedBy) {
  Clock::time_point start = Clock::now();
  ReferenceTreeNode *root = nullptr;
  AuditClearCompleted(kAuditCodeOther, kSubAction, "Starting clear complete process", nullptr,
                      actingUser);
  int r = ClearCompletedEntries(cutoff, &root, actingUser, actionedBy);
  if (r < 0) {
    char message[96];
    std::snprintf(message, sizeof message, "Clear complete process ended with fail code %d", r);
    AuditClearCompleted(kAuditCodeClearFailed, kSubAction, message, nullptr, actingUser);
    return r - 10;
  }
  if (r == 1) {
    AuditClearCompleted(kAuditCodeClearEnded, kSubAction,
                        "Clear complete process ended with nothing to clear",
                        "<CLEARCOUNT>0</CLEARCOUNT>", actingUser);
    return 0;
  }
  int n = CountReferenceTreeNodes(root);
  DeleteTreeEntryFiles(root);
  FreeTreeNodes(root);
  char xml[64];
  std::snprintf(xml, sizeof xml, "<CLEARCOUNT>%d</CLEARCOUNT>", n);
  AuditClearCompleted(kAuditCodeClearEnded, kSubAction, "Clear complete process ended in success",
                      xml, actingUser);
  if (GetFormsOptions().detailedDebugging)
    WriteLogMessage(1, "ClearCompleted process deleted %d entries in %f seconds", n,
                    Seconds(start));
  return 0;
}

void DeleteTreeEntryFiles(const ReferenceTreeNode *node) {
  for (const std::string &reference : TreeReferencesInPostOrder(node))
    DeleteEntryFiles(reference.c_str());
}
