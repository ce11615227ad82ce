/*
 * Chooses completed QUORV entries for clearing and deletes them one at a time through the shared
 * statement. The collect step fills a reference tree, and each delete repeats the state and
 * cut-off test, so a row that changed in the meantime is kept.
 */
#include "server/store/odbc_clear.h"

#include <cstdio>
#include <cstring>

#include <sql.h>
#include <sqlext.h>

#include "common/logline.h"
#include "server/store/odbc_bind.h"
#include "server/store/odbc_connection.h"
#include "server/store/odbc_dialect.h"

namespace {

const char kDeleteCompleted[] =
    "DELETE FROM QUORV WHERE reference = ? AND (entryTime <= ?) AND ((stateNumber = 1024) OR "
    "(stateNumber = "
    "2048))";

}  // namespace

int ODBCCollectCompletedReferences(uint32_t cutoff, int max, ReferenceTreeNode **root) {
  if (root == nullptr) return -1;
  const StoreDialect *dialect = ODBCDialect();
  if (dialect == nullptr) {
    WriteLogMessage(0, "ODBCCollectCompletedReferences:Not connected to the database");
    return -1;
  }
  char text[512];
  // The dialect's select takes the row limit as a printf number; the cut-off is bound as parameter
  // 1.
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
    // Cleared before each fetch so no row's text carries over into the next.
    std::memset(reference, 0, sizeof reference);
    int fetched = ODBCFetchRow(stmt);
    if (fetched == 0) break;
    // ODBCFetchRow has already reported the failure.
    if (fetched < 0) return -1;
    if (indicator == SQL_NULL_DATA) continue;
    if (AddReferenceToTree(root, reference) == nullptr) {
      ODBCCloseCursor(stmt);
      return -2;
    }
  }
  SQLFreeStmt(stmt, SQL_CLOSE);
  return 0;
}

int ODBCDeleteCompletedEntry(const char *reference, uint32_t cutoff) {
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
  // SQL_NO_DATA means no row matched, which counts as done.
  if (!ODBCSucceeded(r) && r != SQL_NO_DATA) {
    ODBCReportCurrentError();
    return -1;
  }
  return 0;
}
