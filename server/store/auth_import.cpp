#include "server/store/auth_import.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <utility>

#include "common/logline.h"
#include "server/model/authentry.h"
#include "server/store/auth_files.h"
#include "server/store/odbc_connection.h"
#include "server/store/odbc_entries.h"

namespace {

constexpr int kProgressStep = 100;

// The tables compare references without regard to case.
std::string ReferenceKey(const char *reference) {
  std::string key(reference);
  for (char &c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
}

int ImportFile(const std::string &path, const char *table, const char *progress) {
  FILE *file = OpenAuthFile(path);
  if (file == nullptr) {
    WriteLogMessage(1, "ImportAuthFiles:Unable to open %s", path.c_str());
    return -1;
  }
  uint32_t version = 0;
  if (!ReadAuthFileVersion(file, &version) || version != 3) {
    fclose(file);
    WriteLogMessage(1, "Unable to read version number or not version 3 file");
    return -2;
  }
  unsigned char image[kAuthEntrySize];
  AuthEntry entry;
  // Whether each reference is imported, decided when it is first met: a
  // reference the table held before this import is not imported again, so
  // a second run adds nothing; the records of one file are taken as they
  // stand, even several of one reference.
  std::unordered_map<std::string, bool> imported;
  int leftOut = 0;
  // A record cut short at the end of the file is not imported.
  for (int n = 1; fread(image, 1, sizeof image, file) == sizeof image; ++n) {
    DecodeAuthEntry(image, &entry);
    auto decided = imported.emplace(ReferenceKey(entry.reference), true);
    if (decided.second) {
      int there = ODBCHasReference(table, entry.reference);
      if (there < 0) {
        WriteLogMessage(0, "ImportAuthFiles:Unable to search %s for >%s< entry number %d", table,
                        entry.reference, n);
        fclose(file);
        return -2;
      }
      if (there > 0) {
        decided.first->second = false;
        WriteLogMessage(0, "ImportAuthFiles:Reference >%s< is in %s already, not imported again",
                        entry.reference, table);
      }
    }
    if (!decided.first->second) {
      leftOut++;
    } else if (ODBCInsertAuthEntry(table, &entry) < 0) {
      WriteLogMessage(0, "Error during adding entry >%s< entry number %d", entry.reference, n);
      fclose(file);
      return -2;
    }
    if (n % kProgressStep == 0) WriteLogMessage(0, progress, n);
  }
  bool readFailed = ferror(file) != 0;
  fclose(file);
  if (readFailed) {
    WriteLogMessage(1, "ImportAuthFiles:Error reading %s", path.c_str());
    return -1;
  }
  if (leftOut > 0)
    WriteLogMessage(0, "ImportAuthFiles:%d records of %s left out, their references being in %s",
                    leftOut, path.c_str(), table);
  return 0;
}

}  // namespace

int ImportAuthFiles(const char *homeDir) {
  const std::string home = homeDir != nullptr ? homeDir : "";
  // Both files or nothing: a run that fails keeps no row, so the run that
  // follows it does not add them twice.
  if (ODBCBeginTransaction() < 0) {
    ODBCReportCurrentError();
    return -2;
  }
  int result = ImportFile(home + kAuthFileName, "QUORV", "Importing current entry %d");
  if (result == 0)
    result = ImportFile(home + kAuthHistoryFileName, "AUTHHIST", "Importing history entry %d");
  if (result != 0) {
    ODBCEndTransaction(0);
    WriteLogMessage(0, "ImportAuthFiles:Nothing imported");
    return result;
  }
  int end = ODBCEndTransaction(1);
  if (end == -1) {
    ODBCReportCurrentError();
    WriteLogMessage(0, "ImportAuthFiles:Unable to commit the imported entries, nothing imported");
    return -2;
  }
  if (end == -2) ODBCReportCurrentError();  // committed; only autocommit stayed off
  return 0;
}
