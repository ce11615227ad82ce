/*
 * Accepts the archive's four system tables by name, ignoring case. Any other name must be an ASCII
 * letter followed by ASCII letters, digits or '_'.
 */
#include "tools/userexport/table_name.h"

#include <strings.h>

namespace {

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

int IsValidArchiveTableName(const char *text) {
  if (text == nullptr || text[0] == '\0') return 0;
  static const char *const kSystemTables[] = {"_LINKS", "_ANNOTATIONS", "_FAILED_ENTRIES",
                                              "_AUDIT"};
  // The system names are matched first because their leading '_' would fail the letter rule below.
  for (const char *table : kSystemTables) {
    if (strcasecmp(text, table) == 0) return 1;
  }
  if (!IsAsciiLetter(text[0])) return 0;
  for (const char *p = text + 1; *p != '\0'; ++p) {
    // Any non-ASCII byte, and any punctuation other than '_', rejects the name.
    if (!IsAsciiLetter(*p) && !(*p >= '0' && *p <= '9') && *p != '_') return 0;
  }
  return 1;
}
