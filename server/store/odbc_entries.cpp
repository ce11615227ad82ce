/*
 * Reads and writes the entry rows of QUORV and AUTHHIST, the AUTHGUID pairs and the AUTHGROUPS
 * rows, all on the connection's one shared statement. Each operation formats its text with a table
 * name, prepares it with ODBCPrepare (which resets the statement first), binds through the
 * odbc_bind helpers and executes. Every ODBC result is recorded with ODBCRecordResult, so a later
 * ODBCReportCurrentError reports the call that failed, and that report also gives up the
 * connection and reconnects. Because every call prepares anew on the same statement, starting any
 * operation ends a history read or an EntryCursor still in progress. Long lists go through an
 * EntryCursor in three steps: open, fetch in blocks, close.
 */
#include "server/store/odbc_entries.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <sql.h>
#include <sqlext.h>

#include "common/fixedtext.h"
#include "common/logline.h"
#include "server/model/route_states.h"
#include "server/store/odbc_bind.h"
#include "server/store/odbc_connection.h"
#include "server/store/odbc_dialect.h"

namespace {

// Parameters 1–24 are bound from the entry by BindEntryParameters. Parameter 25 is assignedTo,
// which WriteEntryRow derives from the route's states.
const char kInsertText[] =
    "INSERT INTO %s(routeName, routeVersion, stateNumber, reference, entryTime, status, "
    "numRemindersSent, "
    "archTable, archField, archValue, docRef, other, changeNeeded, comment, user1, user2, user3, "
    "user4, user5, "
    "user6, user7, user8, username, action, assignedTo) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
    "?, ?, ?, ?, ?, "
    "?, ?, ?, ?, ?, ?, ?, ?, ?)";
// The same 25 parameters as the insert, plus parameter 26, the reference. The statement changes
// every row of the table that carries that reference.
const char kUpdateText[] =
    "UPDATE %s SET routeName = ?, routeVersion = ?, stateNumber = ?, reference = ?, entryTime = ?, "
    "\t\tstatus "
    "= ?, numRemindersSent = ?, archTable = ?, archField = ?, archValue = ?, docRef = ?, other = "
    "?, \t\t"
    "changeNeeded = ?, comment = ?, user1 = ?, user2 = ?, user3 = ?, user4 = ?, user5 = ?, user6 = "
    "?, user7 = ?, "
    "\t\tuser8 = ?, username = ?, action =?, assignedTo = ? WHERE reference = ?";
// %s is filled in only after a tail has been appended, so no tail may contain a conversion by
// then. assignedTo and MRL_ROWID are not selected.
const char kSelectHead[] =
    "SELECT routeName, routeVersion, stateNumber, reference, entryTime, \t\tstatus, "
    "numRemindersSent, archTable, "
    "archField, archValue, docRef, other, \t\tchangeNeeded, comment, user1, user2, user3, user4, "
    "user5, user6, "
    "user7, \t\tuser8, username, action FROM %s";
const char kFindTail[] = " WHERE reference = ?";
// MRL_ROWID breaks ties within one second, so rows written in the same second come back in
// insertion order.
const char kHistoryTail[] = " WHERE reference = ? ORDER BY entryTime, MRL_ROWID";
const char kRangeTail[] = " WHERE (entryTime >= ?) and (entryTime <= ?)";
// Used where the driver steps through a result only for a statement without parameters. The bounds
// are printed as unsigned decimals before the table is filled in.
const char kRangeTailWritten[] = " WHERE (entryTime >= %u) and (entryTime <= %u)";
const char kDeleteText[] = "DELETE FROM %s WHERE reference = ?";
const char kDeleteGuidText[] = "DELETE FROM AUTHGUID WHERE AUTHREF = ?";
const char kInsertGuidText[] = "INSERT INTO AUTHGUID(AUTHREF, DocGUID) VALUES(?, ?)";
const char kSelectGuidText[] = "SELECT DocGUID FROM AUTHGUID WHERE AUTHREF = ?";
const char kInsertGroupText[] = "INSERT INTO AUTHGROUPS(groupName, userName) VALUES(?, ?)";
const char kSelectReferencesText[] = "SELECT reference FROM QUORV";
const char kCountReferenceText[] = "SELECT COUNT(*) FROM %s WHERE reference = ?";

// The insert is prepared anew every 1000 rows. For example, 2500 rows run in batches 0–999,
// 1000–1999 and 2000–2499.
constexpr int kGroupBatch = 1000;

// A reference is at most 31 characters, and a longer text would be bound
// cut to its first 31: it would name another entry. It names none.
bool NamesNoRow(const char *reference) {
  // strnlen never reads past the field size, so an unterminated input is not read beyond it. A
  // 40-character reference gives a length equal to the field size and therefore true, and callers
  // then answer "no such row" without running a query.
  return strnlen(reference, sizeof(AuthEntry::reference)) >= sizeof(AuthEntry::reference);
}

// The table name is printed into the statement text, so every public entry operation refuses any
// other name before it formats anything.
bool IsEntryTable(const char *table) {
  return table != nullptr &&
         (std::strcmp(table, "QUORV") == 0 || std::strcmp(table, "AUTHHIST") == 0);
}

// assignedTo is zeroed so that the bytes after the name are zero. The route name is copied into a
// local buffer and terminated at position 31, because the entry's own field need not hold a
// terminator.
void ComputeAssignedTo(const AuthEntry *entry, char *assignedTo) {
  std::memset(assignedTo, 0, 32);
  char route[32];
  std::memcpy(route, entry->routeName, sizeof route);
  route[31] = '\0';
  const char *recipient = GetStateUserName(route, 1, entry->stateNumber);
  // A longer recipient keeps its first 31 characters.
  PutFixedText(assignedTo, 32, recipient);
}

// Insert (whereReference false) or update of one entry row.
int WriteEntryRow(const char *text, const char *table, const AuthEntry *entry,
                  bool whereReference) {
  char assignedTo[32];
  ComputeAssignedTo(entry, assignedTo);
  char statement[1024];
  // Puts the table name into the insert or update text, which has exactly one %s.
  std::snprintf(statement, sizeof statement, text, table);
  SQLHSTMT stmt = ODBCStatement();
  EntryBinding binding;
  SQLLEN assignedIndicator = 0;
  SQLLEN referenceIndicator = 0;
  // Binds 1–24 from the entry, then 25, then 26 only for an update. The binding struct and
  // indicators are locals, which is enough because they are read at execute, within this call.
  if (!ODBCPrepare(statement) || !ODBCRecordResult(BindEntryParameters(stmt, 1, entry, &binding)) ||
      !ODBCRecordResult(
          BindTextParameter(stmt, 25, assignedTo, sizeof assignedTo, &assignedIndicator)) ||
      (whereReference &&
       !ODBCRecordResult(BindTextParameter(stmt, 26, entry->reference, sizeof entry->reference,
                                           &referenceIndicator)))) {
    ODBCReportCurrentError();
    return -1;
  }
  SQLRETURN r = SQLExecute(stmt);
  ODBCSetLastResult(r);
  // An update that touches no row is a failure and is reported, so updating a missing reference
  // never quietly succeeds.
  if (whereReference) {
    SQLLEN rows = -1;
    // No row with the reference: drivers say SQL_NO_DATA, some only count 0.
    if (r == SQL_NO_DATA ||
        (ODBCSucceeded(r) && ODBCSucceeded(SQLRowCount(stmt, &rows)) && rows == 0)) {
      ODBCReportCurrentError();
      return -1;
    }
  }
  if (!ODBCSucceeded(r)) {
    ODBCReportCurrentError();
    return -1;
  }
  return 0;
}

// The two list reads: the select of all current rows or of a time range.
// The range's bounds are bound, or written in (boundsInText) where the
// driver would otherwise read the whole range at execute.
void ListSelect(const uint32_t *range, bool boundsInText, char (&text)[1024]) {
  // The tail is formed first and the table filled in on a second pass. For example, range {100,
  // 200} with bounds written in gives "... FROM %s WHERE (entryTime >= 100) and (entryTime <=
  // 200)", and then AUTHHIST replaces %s; with no range there is no tail and the table is QUORV.
  char tail[96] = "";
  if (range != nullptr && boundsInText)
    std::snprintf(tail, sizeof tail, kRangeTailWritten, static_cast<unsigned>(range[0]),
                  static_cast<unsigned>(range[1]));
  else if (range != nullptr)
    std::snprintf(tail, sizeof tail, "%s", kRangeTail);
  char statement[1024];
  std::snprintf(statement, sizeof statement, "%s%s", kSelectHead, tail);
  std::snprintf(text, sizeof text, statement, range != nullptr ? "AUTHHIST" : "QUORV");
}

// Reports the failure, which also gives up the connection with its
// transaction and cursor; the cursor is then closed.
bool FailCursor(EntryCursor *cursor) {
  // Clearing the flags makes a later ODBCCloseEntries do nothing, so it runs no second CLOSE or
  // rollback on the new connection. It returns false so that callers can return it directly.
  ODBCReportCurrentError();
  cursor->open = false;
  cursor->declared = false;
  cursor->ownTransaction = false;
  return false;
}

bool OpenList(EntryCursor *cursor, const uint32_t *range) {
  *cursor = EntryCursor();
  const StoreDialect *dialect = ODBCDialect();
  const bool declare = dialect != nullptr && dialect->declareListCursor != nullptr;
  // Bounds are bound as parameters only when there is a range and the dialect (or the lack of one)
  // does not ask for them in the text. ListSelect gets the opposite flag.
  const bool bindBounds = range != nullptr && (dialect == nullptr || !dialect->listBoundsInText);
  char select[1024];
  ListSelect(range, !bindBounds, select);
  char text[1200];
  if (declare) {
    // A cursor of the database lives in a transaction.
    if (!ODBCInTransaction()) {
      // A transaction is opened only when none is running, and ownTransaction records this so that
      // ODBCCloseEntries rolls back only what this open began.
      if (ODBCBeginTransaction() < 0) return FailCursor(cursor);
      cursor->ownTransaction = true;
    }
    // The setup runs before DECLARE in the same transaction, because SET LOCAL holds only until
    // the transaction ends.
    if (dialect->listCursorSetup != nullptr &&
        (!ODBCPrepare(dialect->listCursorSetup) || !ODBCRecordResult(SQLExecute(ODBCStatement()))))
      return FailCursor(cursor);
    // The select with the table name filled in becomes the %s of DECLARE, in a buffer big enough
    // for the prefix plus the 1024-character select.
    std::snprintf(text, sizeof text, dialect->declareListCursor, select);
  } else {
    std::snprintf(text, sizeof text, "%s", select);
  }
  cursor->open = true;
  SQLHSTMT stmt = ODBCStatement();
  // A DECLARE returns no rows, so with declare the columns are bound at each FETCH in
  // ODBCFetchEntries. Otherwise they are bound now to cursor->row. Bound bounds point into the
  // caller's array, which is read only at this execute.
  if (!ODBCPrepare(text) ||
      (bindBounds && (!ODBCRecordResult(BindUIntParameter(stmt, 1, &range[0])) ||
                      !ODBCRecordResult(BindUIntParameter(stmt, 2, &range[1])))) ||
      (!declare && !ODBCRecordResult(BindEntryColumns(stmt, &cursor->row, &cursor->binding))) ||
      !ODBCRecordResult(SQLExecute(stmt)))
    return FailCursor(cursor);
  // declared becomes true only after a successful execute, so a failed open never leads to a
  // CLOSE.
  cursor->declared = declare;
  return true;
}

// Executes a prepared statement whose only parameter is a reference;
// SQL_NO_DATA (no such row) is success.
bool ExecuteByReference(const char *text, const char *reference) {
  SQLHSTMT stmt = ODBCStatement();
  SQLLEN indicator = 0;
  if (!ODBCPrepare(text) ||
      !ODBCRecordResult(BindTextParameter(stmt, 1, reference, 32, &indicator)))
    return false;
  SQLRETURN r = SQLExecute(stmt);
  ODBCSetLastResult(r);
  return ODBCSucceeded(r) || r == SQL_NO_DATA;
}

// The history select of one reference; maxRows > 0 makes the driver stop
// there, so that it never reads more of a long history than is wanted (the
// next prepare lifts the limit again).
bool SelectHistory(const char *reference, AuthEntry *row, EntryBinding *binding, int32_t maxRows) {
  char statement[1024];
  std::snprintf(statement, sizeof statement, "%s%s", kSelectHead, kHistoryTail);
  char text[1024];
  std::snprintf(text, sizeof text, statement, "AUTHHIST");
  SQLHSTMT stmt = ODBCStatement();
  // Input parameters are read at execute: the indicator need not outlive it.
  SQLLEN indicator = 0;
  if (!ODBCPrepare(text) ||
      (maxRows > 0 && !ODBCRecordResult(SQLSetStmtAttr(
                          stmt, SQL_ATTR_MAX_ROWS,
                          reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(maxRows)), 0))) ||
      !ODBCRecordResult(BindEntryColumns(stmt, row, binding)) ||
      !ODBCRecordResult(BindTextParameter(stmt, 1, reference, 32, &indicator)) ||
      !ODBCRecordResult(SQLExecute(stmt))) {
    ODBCReportCurrentError();
    return false;
  }
  return true;
}

}  // namespace

// Built once, on first call. The order of the initialiser must match the fields of
// EntryStatementTexts.
const EntryStatementTexts &ODBCEntryStatementTexts(void) {
  static const EntryStatementTexts texts = {
      kInsertText, kUpdateText,     kSelectHead,     kFindTail,       kHistoryTail,     kRangeTail,
      kDeleteText, kDeleteGuidText, kInsertGuidText, kSelectGuidText, kInsertGroupText,
  };
  return texts;
}

int ODBCInsertAuthEntry(const char *table, const AuthEntry *entry) {
  if (entry == nullptr || !IsEntryTable(table)) {
    WriteLogMessage(0, "ODBCInsertAuthEntry:No entry or unknown table");
    return -1;
  }
  return WriteEntryRow(kInsertText, table, entry, false);
}

int ODBCAddAuthHistory(const AuthEntry *entry) {
  if (entry == nullptr) return -1;
  return ODBCInsertAuthEntry("AUTHHIST", entry);
}

int ODBCUpdateAuthEntry(const char *table, const AuthEntry *entry) {
  if (entry == nullptr || !IsEntryTable(table)) {
    WriteLogMessage(0, "ODBCUpdateAuthEntry:No entry or unknown table");
    return -1;
  }
  return WriteEntryRow(kUpdateText, table, entry, true);
}

// Inside a caller's transaction, the result is returned and the caller ends the transaction.
// Otherwise a failure is rolled back and success is committed, and an end result of -2 still
// counts as success after it has been reported.
int ODBCUpdateAuthEntryWithHistory(const AuthEntry *entry) {
  if (entry == nullptr) return -1;
  // A moved entry without its history row would be lost history.
  bool own = !ODBCInTransaction();
  if (own && ODBCBeginTransaction() < 0) {
    ODBCReportCurrentError();
    return -1;
  }
  int result = ODBCUpdateAuthEntry("QUORV", entry);
  if (result == 0) result = ODBCAddAuthHistory(entry);
  if (!own) return result;
  if (result < 0) {
    // The report has already given the connection up with its work.
    ODBCEndTransaction(0);
    return result;
  }
  int end = ODBCEndTransaction(1);
  if (end == 0) return 0;
  ODBCReportCurrentError();
  return end == -2 ? 0 : -1;  // -2: committed, only autocommit stayed off
}

// The current time (in seconds, as 32 bits) is stamped before the call, so the updated QUORV row
// and its history row carry the same entryTime.
int ODBCWriteAuthEntry(AuthEntry *entry) {
  if (entry == nullptr) return -1;
  entry->entryTime = static_cast<uint32_t>(std::time(nullptr));
  return ODBCUpdateAuthEntryWithHistory(entry);
}

// *errorFlag is 1 after invalid input or a failed query, and 0 once the search has run, whether or
// not a row turned up; a too-long reference counts as searched and not found. The return value is
// into when a row was read and nullptr otherwise.
AuthEntry *ODBCFindAuthEntry(const char *table, const char *reference, AuthEntry *into,
                             int *errorFlag) {
  int ignored = 0;
  if (errorFlag == nullptr) errorFlag = &ignored;
  *errorFlag = 1;
  if (into == nullptr || !IsEntryTable(table) || reference == nullptr || reference[0] == '\0')
    return nullptr;
  if (NamesNoRow(reference)) {
    *errorFlag = 0;
    return nullptr;
  }
  char statement[1024];
  std::snprintf(statement, sizeof statement, "%s%s", kSelectHead, kFindTail);
  char text[1024];
  std::snprintf(text, sizeof text, statement, table);
  SQLHSTMT stmt = ODBCStatement();
  EntryBinding binding;
  SQLLEN indicator = 0;
  // Bound straight to the caller's record: a fetch that finds nothing
  // leaves it as it was.
  if (!ODBCPrepare(text) || !ODBCRecordResult(BindEntryColumns(stmt, into, &binding)) ||
      !ODBCRecordResult(BindTextParameter(stmt, 1, reference, 32, &indicator)) ||
      !ODBCRecordResult(SQLExecute(stmt))) {
    ODBCReportCurrentError();
    return nullptr;
  }
  // The cursor is closed right after this one fetch, so the shared statement is free for the next
  // operation even when the reference matches several rows.
  int fetched = ODBCFetchRow(stmt, true);
  if (fetched < 0) return nullptr;
  *errorFlag = 0;
  if (fetched == 0) return nullptr;
  ClearNullEntryColumns(into, &binding);
  return into;
}

// The flag is reset to 0 for a null or empty reference, which ODBCFindAuthEntry on its own would
// mark as 1.
AuthEntry *ODBCFindCurrentAuthEntry(const char *reference, AuthEntry *into, int *errorFlag) {
  int flag = 0;
  AuthEntry *found = ODBCFindAuthEntry("QUORV", reference, into, &flag);
  // An empty reference names no entry; it is not a failed search.
  if (errorFlag != nullptr) *errorFlag = reference != nullptr && reference[0] != '\0' ? flag : 0;
  return found;
}

// Gives 1 when at least one row carries the reference, 0 when none does or the reference is too
// long, and -1 on invalid input or failure.
int ODBCHasReference(const char *table, const char *reference) {
  if (!IsEntryTable(table) || reference == nullptr) {
    WriteLogMessage(0, "ODBCHasReference:No reference or unknown table");
    return -1;
  }
  if (NamesNoRow(reference)) return 0;
  char text[128];
  std::snprintf(text, sizeof text, kCountReferenceText, table);
  SQLHSTMT stmt = ODBCStatement();
  SQLINTEGER rows = 0;
  SQLLEN indicator = 0;
  SQLLEN rowsIndicator = 0;
  if (!ODBCPrepare(text) ||
      !ODBCRecordResult(BindTextParameter(stmt, 1, reference, 32, &indicator)) ||
      !ODBCRecordResult(SQLBindCol(stmt, 1, SQL_C_SLONG, &rows, sizeof rows, &rowsIndicator)) ||
      !ODBCRecordResult(SQLExecute(stmt))) {
    ODBCReportCurrentError();
    return -1;
  }
  int fetched = ODBCFetchRow(stmt, true);
  if (fetched < 0) return -1;
  return fetched == 1 && rows > 0 ? 1 : 0;
}

// A taken reference gets the first free numeric suffix. For example, if "INV7" is in use, "INV71",
// "INV72" and so on are tried in turn. The attempt fails with -1 when a search fails or when a
// candidate would reach 31 characters; a 29-character reference, for instance, can try suffixes 1
// to 9 only. An insert failure gives -2.
int ODBCAddNewAuthEntry(AuthEntry *entry) {
  if (entry == nullptr) return -1;
  entry->reference[31] = '\0';
  int flag = 0;
  AuthEntry present;  // only whether a row is there counts
  AuthEntry *found = ODBCFindAuthEntry("QUORV", entry->reference, &present, &flag);
  if (flag != 0) {
    WriteLogMessage(0,
                    "ODBCAddNewAuthEntry:Error searching for existing entry to ensure uniqueness");
    return -1;
  }
  if (found != nullptr) {
    size_t length = std::strlen(entry->reference);
    char candidate[64];
    for (int n = 1;; n++) {
      std::snprintf(candidate, sizeof candidate, "%s%d", entry->reference, n);
      // The length is checked before any search, so a candidate that would not fit the field with
      // its terminator is never looked up or stored.
      if (length >= 31 || std::strlen(candidate) >= 31) {
        WriteLogMessage(0,
                        "ODBCAddNewAuthEntry:Unable to add reference %s as cannot make it unique",
                        entry->reference);
        return -1;
      }
      found = ODBCFindAuthEntry("QUORV", candidate, &present, &flag);
      if (flag != 0) {
        WriteLogMessage(
            0, "ODBCAddNewAuthEntry:Error searching for existing entry to ensure uniqueness");
        return -1;
      }
      if (found == nullptr) break;
    }
    // The field is zeroed before the copy, because memcpy copies no terminator and shorter
    // leftovers must not remain.
    std::memset(entry->reference, 0, sizeof entry->reference);
    std::memcpy(entry->reference, candidate, std::strlen(candidate));
  }
  entry->stateNumber = 1;
  // The low 16 bits of status are cleared and the high 16 bits kept.
  entry->status = static_cast<int32_t>(static_cast<uint32_t>(entry->status) & 0xFFFF0000u);
  entry->entryTime = static_cast<uint32_t>(std::time(nullptr));
  entry->action = EntryActionNewEntry;
  if (ODBCInsertAuthEntry("QUORV", entry) < 0) {
    WriteLogMessage(0, "ODBCAddNewAuthEntry:Unable to write new entry to database");
    return -2;
  }
  return 0;
}

// Opens the history of one reference for ODBCFetchAuthHistoryRow. The row and binding passed here
// are the ones that must be passed there, and ODBCCloseAuthHistory ends the read.
bool ODBCSelectAuthHistory(const char *reference, AuthEntry *row, EntryBinding *binding) {
  return SelectHistory(reference, row, binding, 0);
}

// Returns 1, 0 or -1 as ODBCFetchRow does, and leaves the cursor open.
int ODBCFetchAuthHistoryRow(AuthEntry *row, const EntryBinding *binding) {
  int fetched = ODBCFetchRow(ODBCStatement());
  if (fetched == 1) ClearNullEntryColumns(row, binding);
  return fetched;
}

void ODBCCloseAuthHistory(void) { ODBCCloseCursor(ODBCStatement()); }

// *count holds the maximum on entry. On return it holds the number of rows read, or -1 for invalid
// input or failure. The returned array comes from calloc and the caller frees it. For example,
// with max 5 and 8 stored rows the driver stops at 5 and all 5 are returned; with 3 rows,
// SQL_NO_DATA ends the loop and 3 are returned.
AuthEntry *ODBCGetAuthHistory(const char *reference, int32_t *count) {
  int32_t max = *count;
  *count = -1;
  if (reference == nullptr || reference[0] == '\0' || max < 1) return nullptr;
  if (NamesNoRow(reference)) {
    *count = 0;
    return nullptr;
  }
  auto *rows = static_cast<AuthEntry *>(std::calloc(static_cast<size_t>(max), sizeof(AuthEntry)));
  if (rows == nullptr) {
    WriteLogMessage(1, "Unable to allocate %d bytes for result buffer",
                    static_cast<int>(static_cast<size_t>(max) * sizeof(AuthEntry)));
    return nullptr;
  }
  AuthEntry row = {};
  EntryBinding binding;
  if (!SelectHistory(reference, &row, &binding, max)) {
    std::free(rows);
    return nullptr;
  }
  SQLHSTMT stmt = ODBCStatement();
  int32_t read = 0;
  SQLRETURN r = SQL_NO_DATA;
  // A history with more rows than asked for gives its oldest max rows.
  while (read < max) {
    r = SQLFetch(stmt);
    ODBCSetLastResult(r);
    if (!ODBCSucceeded(r)) break;
    ClearNullEntryColumns(&row, &binding);
    std::memcpy(&rows[read++], &row, sizeof(AuthEntry));
  }
  ODBCCloseCursor(stmt);
  // A loop that filled all max rows needs no check. A shorter loop must have ended on SQL_NO_DATA;
  // any other result is reported after the cursor has been closed.
  if (read < max && r != SQL_NO_DATA) {
    std::free(rows);
    ODBCReportCurrentError();
    return nullptr;
  }
  *count = read;
  // A history with no rows gives *count 0 and nullptr.
  if (read == 0) {
    std::free(rows);
    return nullptr;
  }
  return rows;
}

bool ODBCOpenCurrentAuths(EntryCursor *cursor) { return OpenList(cursor, nullptr); }

bool ODBCOpenAuthHistoryRange(EntryCursor *cursor, uint32_t from, uint32_t to) {
  const uint32_t range[2] = {from, to};
  return OpenList(cursor, range);
}

// Returns the number of rows read. It returns 0 once the list is finished or when max < 1 on an
// open cursor, and -1 when the cursor is not open or a read fails. With a database cursor, each
// call runs one FETCH FORWARD max and then closes only the statement's result. For example, 250
// rows read 100 at a time come as 100, 100, 50 and then 0. For an exact multiple, such as 200
// rows, the third FETCH finds nothing and returns 0.
int ODBCFetchEntries(EntryCursor *cursor, AuthEntry *rows, int max) {
  if (!cursor->open || cursor->finished || max < 1) return cursor->open ? 0 : -1;
  SQLHSTMT stmt = ODBCStatement();
  if (cursor->declared) {
    // One block per fetch statement; the driver holds only that block.
    char text[128];
    std::snprintf(text, sizeof text, ODBCDialect()->fetchListCursor, max);
    if (!ODBCPrepare(text) ||
        !ODBCRecordResult(BindEntryColumns(stmt, &cursor->row, &cursor->binding)) ||
        !ODBCRecordResult(SQLExecute(stmt)))
      return FailCursor(cursor), -1;
  }
  int read = 0;
  while (read < max) {
    SQLRETURN r = SQLFetch(stmt);
    ODBCSetLastResult(r);
    if (r == SQL_NO_DATA) {
      cursor->finished = true;
      break;
    }
    if (!ODBCSucceeded(r)) {
      FailCursor(cursor);
      return -1;
    }
    ClearNullEntryColumns(&cursor->row, &cursor->binding);
    std::memcpy(&rows[read++], &cursor->row, sizeof(AuthEntry));
  }
  // A block that came short was the last one.
  if (cursor->declared) {
    SQLFreeStmt(stmt, SQL_CLOSE);
    if (read < max) cursor->finished = true;
  }
  return read;
}

// Closes the statement's result first, then the database cursor, then rolls back the transaction
// that the open began. A cursor already marked closed, for example by FailCursor, is left alone.
void ODBCCloseEntries(EntryCursor *cursor) {
  if (!cursor->open) return;
  ODBCCloseCursor(ODBCStatement());
  if (cursor->declared) {
    const char *close = ODBCDialect()->closeListCursor;
    if (!ODBCPrepare(close) || !ODBCRecordResult(SQLExecute(ODBCStatement()))) {
      FailCursor(cursor);
      return;
    }
  }
  // Only read: nothing to keep.
  if (cursor->ownTransaction && ODBCEndTransaction(0) != 0) {
    FailCursor(cursor);
    return;
  }
  cursor->open = false;
  cursor->declared = false;
  cursor->ownTransaction = false;
}

// Collects the references of QUORV in row order. The buffer is cleared before each fetch so that
// no earlier value is kept. NULL references are skipped, and each text is cut at 31 characters. On
// failure the list is emptied and -1 returned, after ODBCFetchRow has reported.
int ODBCGetCurrentReferences(std::vector<std::string> *references) {
  references->clear();
  SQLHSTMT stmt = ODBCStatement();
  char reference[sizeof(AuthEntry::reference)] = {0};
  SQLLEN indicator = 0;
  if (!ODBCPrepare(kSelectReferencesText) ||
      !ODBCRecordResult(SQLBindCol(stmt, 1, SQL_C_CHAR, reference, sizeof reference, &indicator)) ||
      !ODBCRecordResult(SQLExecute(stmt))) {
    ODBCReportCurrentError();
    return -1;
  }
  for (;;) {
    std::memset(reference, 0, sizeof reference);
    int fetched = ODBCFetchRow(stmt);
    if (fetched == 0) break;
    if (fetched < 0) {
      references->clear();
      return -1;
    }
    if (indicator != SQL_NULL_DATA) references->emplace_back(reference, strnlen(reference, 31));
  }
  SQLFreeStmt(stmt, SQL_CLOSE);
  return 0;
}

// Deleting a reference that has no row counts as success, since ExecuteByReference accepts
// SQL_NO_DATA.
int ODBCDeleteAuthEntry(const char *table, const char *reference) {
  if (!IsEntryTable(table) || reference == nullptr) {
    WriteLogMessage(0, "ODBCDeleteAuthEntry:No reference or unknown table");
    return -1;
  }
  if (NamesNoRow(reference)) return 0;
  char text[256];
  std::snprintf(text, sizeof text, kDeleteText, table);
  if (!ExecuteByReference(text, reference)) {
    ODBCReportCurrentError();
    return -1;
  }
  return 0;
}

// The indicators carry the exact lengths, with the reference cut at 31. The column sizes are those
// lengths, raised to 1 for an empty text. A GUID longer than kDocGuidMax is refused before any
// statement is prepared.
int ODBCInsertDocGuid(const char *reference, const char *docGuid) {
  if (reference == nullptr || docGuid == nullptr) return -1;
  size_t length = std::strlen(docGuid);
  if (length > static_cast<size_t>(kDocGuidMax)) return -1;
  SQLHSTMT stmt = ODBCStatement();
  SQLLEN referenceIndicator = static_cast<SQLLEN>(strnlen(reference, 31));
  SQLLEN guidIndicator = static_cast<SQLLEN>(length);
  SQLULEN referenceSize = referenceIndicator > 0 ? referenceIndicator : 1;
  SQLULEN guidSize = length > 0 ? length : 1;
  if (!ODBCPrepare(kInsertGuidText) ||
      !ODBCRecordResult(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                                         referenceSize, 0, const_cast<char *>(reference), 32,
                                         &referenceIndicator)) ||
      !ODBCRecordResult(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                                         guidSize, 0, const_cast<char *>(docGuid),
                                         static_cast<SQLLEN>(length + 1), &guidIndicator)) ||
      !ODBCRecordResult(SQLExecute(stmt))) {
    ODBCReportCurrentError();
    return -1;
  }
  return 0;
}

int ODBCDeleteDocGuid(const char *reference) {
  if (reference == nullptr) return -1;
  // Bound cut to 31 characters it would delete another entry's pair.
  if (NamesNoRow(reference)) return 0;
  if (!ExecuteByReference(kDeleteGuidText, reference)) {
    ODBCReportCurrentError();
    return -1;
  }
  return 0;
}

// The buffer is zeroed first, so the result is always terminated. Returns true when a row was
// found, and a NULL DocGUID comes back as an empty text. Returns false for no row, a failure or a
// too-long reference.
bool ODBCGetDocGUID(const char *reference, char (&into)[kDocGuidMax + 1]) {
  if (reference == nullptr || NamesNoRow(reference)) return false;
  SQLHSTMT stmt = ODBCStatement();
  SQLLEN indicator = 0;
  SQLLEN guidIndicator = 0;
  std::memset(into, 0, sizeof into);
  if (!ODBCPrepare(kSelectGuidText) ||
      !ODBCRecordResult(SQLBindCol(stmt, 1, SQL_C_CHAR, into, sizeof into, &guidIndicator)) ||
      !ODBCRecordResult(BindTextParameter(stmt, 1, reference, 32, &indicator)) ||
      !ODBCRecordResult(SQLExecute(stmt))) {
    ODBCReportCurrentError();
    return false;
  }
  if (ODBCFetchRow(stmt, true) <= 0) return false;
  if (guidIndicator == SQL_NULL_DATA) into[0] = '\0';
  return true;
}

// PutFixedText copies each name into a 32-byte buffer, and a longer name keeps only what fits. The
// function returns -1 at the first failure without reporting, and rows already inserted stay
// written unless a caller's transaction is rolled back.
int ODBCInsertAuthGroupRows(const AuthGroupRow *rows, int count) {
  if (rows == nullptr || count < 1) return -1;
  SQLHSTMT stmt = ODBCStatement();
  char groupName[32];
  char userName[32];
  SQLLEN groupIndicator = 0;
  SQLLEN userIndicator = 0;
  for (int start = 0; start < count; start += kGroupBatch) {
    int end = count - start > kGroupBatch ? start + kGroupBatch : count;
    if (!ODBCPrepare(kInsertGroupText)) return -1;
    for (int i = start; i < end; i++) {
      PutFixedText(groupName, sizeof groupName, rows[i].groupName);
      PutFixedText(userName, sizeof userName, rows[i].userName);
      // Bound anew for each row: the indicators carry the row's lengths.
      if (!ODBCRecordResult(
              BindTextParameter(stmt, 1, groupName, sizeof groupName, &groupIndicator)) ||
          !ODBCRecordResult(
              BindTextParameter(stmt, 2, userName, sizeof userName, &userIndicator)) ||
          !ODBCRecordResult(SQLExecute(stmt)))
        return -1;
    }
  }
  return 0;
}
