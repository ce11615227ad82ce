// Binding AuthEntry fields and plain values to the shared statement.
//
// Texts are passed with an explicit length, cut to the column width (the
// field width less one), so that an unterminated or over-long text from a
// client never reaches past its field nor fails a statement. Result texts
// are bound with the whole field as buffer; a NULL column reads as the
// empty text or 0.
#pragma once

#include <cstdint>

#include <sql.h>
#include <sqlext.h>

#include "server/model/authentry.h"

constexpr int kEntryColumnCount = 24;

// Indicators of one bound entry; must live until the statement has run.
struct EntryBinding {
  SQLLEN indicator[kEntryColumnCount];
};

// Parameters first .. first + 23 to the 24 fields in record order.
SQLRETURN BindEntryParameters(SQLHSTMT stmt, SQLUSMALLINT first, const AuthEntry *entry,
                              EntryBinding *binding);
// Result columns 1 .. 24 to the 24 fields in record order.
SQLRETURN BindEntryColumns(SQLHSTMT stmt, AuthEntry *row, EntryBinding *binding);
// After a fetch: clears the fields whose column was NULL.
void ClearNullEntryColumns(AuthEntry *row, const EntryBinding *binding);

// A text of a field of `width` bytes: at most width - 1 characters.
SQLRETURN BindTextParameter(SQLHSTMT stmt, SQLUSMALLINT n, const char *text, int width,
                            SQLLEN *indicator);
SQLRETURN BindIntParameter(SQLHSTMT stmt, SQLUSMALLINT n, const int32_t *value);
SQLRETURN BindUIntParameter(SQLHSTMT stmt, SQLUSMALLINT n, const uint32_t *value);
