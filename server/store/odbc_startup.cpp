#include "server/store/odbc_startup.h"

#include "common/logline.h"
#include "server/store/odbc_connection.h"
#include "server/store/odbc_tables.h"

namespace {

int ConnectOrLog(void) {
  int r = ODBCConnect();
  if (r < 0) WriteLogMessage(0, "Error initialising ODBC system");
  return r;
}

}  // namespace

int ODBCStartupConnect(const char *connectionName, const char *user, const char *password) {
  ODBCSetConnectionTexts(connectionName, user, password);
  return ConnectOrLog();
}

int ODBCStartupTables(void) {
  if (ODBCDefaultTablesExists() == 0) ODBCCreateAuthTables();
  ODBCEnsureAuthGroupsExist();
  ODBCEnsureAuthGUIDTableExists();
  return 0;
}

int ODBCStartDatabase(void) {
  int r = ConnectOrLog();
  return r < 0 ? r : ODBCStartupTables();
}

int ODBCCompleteSchema(void) {
  // The assignedTo fill joins AUTHRULES, which a start without routes
  // would not have made.
  ODBCEnsureRulesTableExists();
  // History rows are numbered before the assignedTo fill rewrites them:
  // PostgreSQL moves every updated row, and the numbering would then follow
  // the fill instead of the order in which the rows were added.
  if (ODBCEnsureRowIDColumn() < 0) {
    WriteLogMessage(0, "Error creating required MRL_ROWID column in authorise history table");
    return -1;
  }
  if (ODBCEnsureAssignedToColumns() < 0) {
    WriteLogMessage(0, "Error creating required assignedTo column");
    return -1;
  }
  if (ODBCEnsureHistoryIndexes() < 0) {
    WriteLogMessage(0, "Error creating indexes in authorise history table");
    return -1;
  }
  return 0;
}

void ODBCShutdown(void) { ODBCCloseConnection(); }
