// Test helper: the audit store as another process sees it, read with
// SQLite itself (never through the server's code).
#pragma once

#include <string>
#include <vector>

struct AuditRow {
  long long messageId = 0;
  std::string component;
  long long action = 0;
  bool subactionNull = true;
  std::string subaction;
  std::string xml;
  long long failed = -1;
  bool responseNull = false;
};

// Every row of TEMPAUDIT, oldest first; an empty list when the file or the
// table is missing (*error then says why, when given).
std::vector<AuditRow> ReadAuditRows(const std::string &path, std::string *error = nullptr);
// Runs SQL on the store file from a connection of its own: "" or the error.
std::string ExecOnStore(const std::string &path, const std::string &sql);
// The CREATE statement of TEMPAUDIT as the file keeps it ("" when none).
std::string AuditTableSql(const std::string &path);
