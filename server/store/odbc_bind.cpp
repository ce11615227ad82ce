/*
 * Binds the 24 AuthEntry fields to a statement's parameters or result columns from one table,
 * kEntryColumns, which gives each field's offset, kind and width in record order.
 * BindEntryParameters and BindEntryColumns both walk that table, so the placeholders and selected
 * columns of a statement must follow the same order. After each fetch, ClearNullEntryColumns uses
 * the indicators that BindEntryColumns registered to tidy the row.
 */
#include "server/store/odbc_bind.h"

#include <cstddef>
#include <cstring>

#include <sqlext.h>

namespace {

enum class ColumnKind { Text, Int, UInt };

struct EntryColumn {
  size_t offset;
  ColumnKind kind;
  int width;  // bytes of the field
};

#define TEXT_COLUMN(f) \
  { offsetof(AuthEntry, f), ColumnKind::Text, static_cast<int>(sizeof(AuthEntry::f)) }
#define INT_COLUMN(f) \
  { offsetof(AuthEntry, f), ColumnKind::Int, 4 }

// Order matters: entry i binds parameter first + i and column i + 1; entryTime is the one unsigned
// column.
const EntryColumn kEntryColumns[kEntryColumnCount] = {
    TEXT_COLUMN(routeName),
    INT_COLUMN(routeVersion),
    INT_COLUMN(stateNumber),
    TEXT_COLUMN(reference),
    {offsetof(AuthEntry, entryTime), ColumnKind::UInt, 4},
    INT_COLUMN(status),
    INT_COLUMN(numRemindersSent),
    TEXT_COLUMN(archTable),
    TEXT_COLUMN(archField),
    TEXT_COLUMN(archValue),
    TEXT_COLUMN(docRef),
    TEXT_COLUMN(other),
    INT_COLUMN(changeNeeded),
    TEXT_COLUMN(comment),
    TEXT_COLUMN(user1),
    TEXT_COLUMN(user2),
    TEXT_COLUMN(user3),
    TEXT_COLUMN(user4),
    TEXT_COLUMN(user5),
    TEXT_COLUMN(user6),
    TEXT_COLUMN(user7),
    TEXT_COLUMN(user8),
    TEXT_COLUMN(username),
    INT_COLUMN(action),
};

#undef TEXT_COLUMN
#undef INT_COLUMN

}  // namespace

SQLRETURN BindTextParameter(SQLHSTMT stmt, SQLUSMALLINT n, const char *text, int width,
                            SQLLEN *indicator) {
  *indicator = static_cast<SQLLEN>(strnlen(text, width - 1));
  // ODBC reads the text through this pointer, and its length through indicator, when the statement
  // runs rather than now, so both must still be valid then. A 32-byte field with no NUL in it
  // sends its first 31 bytes.
  return SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, width - 1, 0,
                          const_cast<char *>(text), width, indicator);
}

SQLRETURN BindIntParameter(SQLHSTMT stmt, SQLUSMALLINT n, const int32_t *value) {
  return SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                          const_cast<int32_t *>(value), 0, nullptr);
}

SQLRETURN BindUIntParameter(SQLHSTMT stmt, SQLUSMALLINT n, const uint32_t *value) {
  return SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_ULONG, SQL_INTEGER, 0, 0,
                          const_cast<uint32_t *>(value), 0, nullptr);
}

SQLRETURN BindEntryParameters(SQLHSTMT stmt, SQLUSMALLINT first, const AuthEntry *entry,
                              EntryBinding *binding) {
  const char *base = reinterpret_cast<const char *>(entry);
  for (int i = 0; i < kEntryColumnCount; i++) {
    const EntryColumn &c = kEntryColumns[i];
    // With first = 3 the fields go to parameters 3 to 26.
    SQLUSMALLINT n = static_cast<SQLUSMALLINT>(first + i);
    SQLRETURN r;
    switch (c.kind) {
      case ColumnKind::Text:
        r = BindTextParameter(stmt, n, base + c.offset, c.width, &binding->indicator[i]);
        break;
      case ColumnKind::Int:
        r = BindIntParameter(stmt, n, reinterpret_cast<const int32_t *>(base + c.offset));
        break;
      default:
        r = BindUIntParameter(stmt, n, reinterpret_cast<const uint32_t *>(base + c.offset));
        break;
    }
    // The first failing bind ends the walk and its code is returned; parameters already bound stay
    // bound.
    if (r != SQL_SUCCESS && r != SQL_SUCCESS_WITH_INFO) return r;
  }
  return SQL_SUCCESS;
}

SQLRETURN BindEntryColumns(SQLHSTMT stmt, AuthEntry *row, EntryBinding *binding) {
  char *base = reinterpret_cast<char *>(row);
  for (int i = 0; i < kEntryColumnCount; i++) {
    const EntryColumn &c = kEntryColumns[i];
    SQLSMALLINT type = c.kind == ColumnKind::Text  ? SQL_C_CHAR
                       : c.kind == ColumnKind::Int ? SQL_C_SLONG
                                                   : SQL_C_ULONG;
    // The buffer length is the whole field, so the driver writes at most width - 1 characters and
    // a terminator; an int column reads 4 bytes into its field.
    SQLRETURN r = SQLBindCol(stmt, static_cast<SQLUSMALLINT>(i + 1), type, base + c.offset, c.width,
                             &binding->indicator[i]);
    if (r != SQL_SUCCESS && r != SQL_SUCCESS_WITH_INFO) return r;
  }
  return SQL_SUCCESS;
}

void ClearNullEntryColumns(AuthEntry *row, const EntryBinding *binding) {
  char *base = reinterpret_cast<char *>(row);
  for (int i = 0; i < kEntryColumnCount; i++) {
    const EntryColumn &c = kEntryColumns[i];
    // A NULL column zeroes the whole field, numbers too, so it reads as 0 or the empty text;
    // non-NULL numbers are left as fetched.
    if (binding->indicator[i] == SQL_NULL_DATA) {
      std::memset(base + c.offset, 0, c.width);
    } else if (c.kind == ColumnKind::Text) {
      // The driver stops at the buffer; the bytes after the text are
      // cleared so that a row never carries a previous row's tail.
      size_t n = strnlen(base + c.offset, c.width - 1);
      std::memset(base + c.offset + n, 0, c.width - n);
    }
  }
}
