#include "server/handlers/administration.h"

#include <cstdio>

#include "server/store/odbc_tables.h"

int CreateAuthTables(void) {
  int result = ODBCCreateAuthTables();
  return result < 0 ? result : 0;
}

const char *DefaultUserDataName(const char *name, int n) {
  static char buffer[32];
  if (name != nullptr && name[0] != '\0') {
    std::snprintf(buffer, sizeof buffer, "%s", name);
  } else {
    std::snprintf(buffer, sizeof buffer, "User %d", n);
  }
  return buffer;
}
