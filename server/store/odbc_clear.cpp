#include "server/store/odbc_clear.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include <sql.h>
#include <sqlext.h>

#include "common/logline.h"
#include "server/store/odbc_bind.h"
#include "server/store/odbc_connection.h"
#include "server/store/odbc_dialect.h"
#include "server/store/odbc_entries.h"

namespace {

const char kDeleteCompleted[] =
    "DELETE FROM QUORV WHERE reference = ? AND (entryTime <= ?) AND ((stateNumber = 1024) OR "
    "(stateNumber = "
    "2048))";

// Seconds since *start, which moves on to now.
double SecondsSince(std::chrono::steady_clock::time_point *start) {
  auto now = std::chrono::steady_clock::now();
  double ms = static_cast<double>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now - *start).count());
  *start = now;
  return ms / 1000.0;
}

struct SpoolWalk {
  HistoryRowWriter write;
  void *context;
};

int SpoolOne(const char *reference, void *context) {
  const SpoolWalk &walk = *static_cast<const SpoolWalk *>(context);
  return ODBCWriteHistorySpool(reference, walk.write, walk.context);
}

struct HistoryDelete {
  const AuthUser *actor;
};

int DeleteHistory(const char *reference, void *context) {
  return ODBCDeleteAuthEntry("AUTHHIST", reference, static_cast<HistoryDelete *>(context)->actor);
}

struct CurrentDelete {
  uint32_t cutoff;
};

int DeleteCurrent(const char *reference, void *context) {
  uint32_t cutoff = static_cast<CurrentDelete *>(context)->cutoff;
  SQLHSTMT stmt = ODBCStatement();
  SQLLEN indicator = 0;
  if (!ODBCPrepare(kDeleteCompleted) ||
      !ODBCRecordResult(BindTextParameter(stmt, 1, reference, 32, &indicator)) ||
      !ODBCRecordResult(BindUIntParameter(stmt, 2, &cutoff))) {
    ODBCReportCurrentError();
    return -1;
  }
  SQLRETURN r = SQLExecute(stmt);
  ODBCSetLastResult(r);
  if (!ODBCSucceeded(r) && r != SQL_NO_DATA) {
    ODBCReportCurrentError();
    return -1;
  }
  return 0;
}

}  // namespace

int ODBCCollectCompletedReferences(uint32_t cutoff, int max, ReferenceTreeNode **root) {
  if (root == nullptr) return -1;
  const StoreDialect *dialect = ODBCDialect();
  if (dialect == nullptr) {
    WriteLogMessage(0, "ODBCCollectCompletedReferences:Not connected to the database");
    return -1;
  }
  char text[512];
  std::snprintf(text, sizeof text, dialect->selectCompleted, max);
  SQLHSTMT stmt = ODBCStatement();
  char reference[32] = {0};
  SQLLEN indicator = 0;
  if (!ODBCPrepare(text) || !ODBCRecordResult(BindUIntParameter(stmt, 1, &cutoff)) ||
      !ODBCRecordResult(SQLBindCol(stmt, 1, SQL_C_CHAR, reference, sizeof reference, &indicator)) ||
      !ODBCRecordResult(SQLExecute(stmt))) {
    ODBCReportCurrentError();
    return -1;
  }
  for (;;) {
    std::memset(reference, 0, sizeof reference);
    int fetched = ODBCFetchRow(stmt);
    if (fetched == 0) break;
    if (fetched < 0) return -1;
    if (indicator == SQL_NULL_DATA) continue;
    if (AddReferenceToTree(root, reference) == nullptr) {
      SQLFreeStmt(stmt, SQL_CLOSE);
      return -2;
    }
  }
  SQLFreeStmt(stmt, SQL_CLOSE);
  return 0;
}

int ODBCWriteHistorySpool(const char *reference, HistoryRowWriter write, void *context) {
  AuthEntry row;
  std::memset(&row, 0, sizeof row);
  EntryBinding binding;
  if (!ODBCSelectAuthHistory(reference, &row, &binding)) return -1;
  SQLHSTMT stmt = ODBCStatement();
  for (;;) {
    int fetched = ODBCFetchRow(stmt);
    if (fetched == 0) break;
    if (fetched < 0) return -3;
    ClearNullEntryColumns(&row, &binding);
    if (write(&row, context) != 0) {
      SQLFreeStmt(stmt, SQL_CLOSE);
      return -2;
    }
  }
  SQLFreeStmt(stmt, SQL_CLOSE);
  return 0;
}

int ODBCCreateCompletedEntriesSpoolFile(const ReferenceTreeNode *node, HistoryRowWriter write,
                                        void *context) {
  SpoolWalk walk = {write, context};
  return VisitTreePreOrder(node, SpoolOne, &walk);
}

int ODBCDeleteTreeEntries(const ReferenceTreeNode *node, const AuthUser *actor) {
  HistoryDelete context = {actor};
  return VisitTreePreOrder(node, DeleteHistory, &context);
}

int ODBCDeleteCompletedEntries(const ReferenceTreeNode *node, uint32_t cutoff) {
  CurrentDelete context = {cutoff};
  return VisitTreePreOrder(node, DeleteCurrent, &context) < 0 ? -1 : 0;
}

int ODBCDeleteClearedEntries(const ReferenceTreeNode *node, uint32_t cutoff, bool logTimes,
                             const AuthUser *actor) {
  auto start = std::chrono::steady_clock::now();
  if (ODBCBeginTransaction() < 0) {
    WriteLogMessage(0, "ODBCDeleteClearedEntries:Unable to begin a transaction");
    ODBCReportCurrentError();
    return -6;
  }
  // A failed statement is reported, which rolls the transaction back.
  if (ODBCDeleteTreeEntries(node, actor) < 0) {
    if (ODBCInTransaction()) ODBCEndTransaction(0);
    return -6;
  }
  if (logTimes) WriteLogMessage(1, "ODBCDeleteTreeEntries took %f seconds", SecondsSince(&start));
  if (ODBCDeleteCompletedEntries(node, cutoff) < 0) {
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
