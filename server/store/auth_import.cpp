#include "server/store/auth_import.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/logline.h"
#include "server/store/auth_files.h"
#include "server/store/authentry.h"
#include "server/store/odbc_entries.h"

namespace {

constexpr int kProgressStep = 100;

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
  // A record cut short at the end of the file is not imported.
  for (int n = 1; fread(image, 1, sizeof image, file) == sizeof image; ++n) {
    DecodeAuthEntry(image, &entry);
    if (ODBCInsertAuthEntry(table, &entry) < 0) {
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
  return 0;
}

}  // namespace

int ImportAuthFiles(const char *homeDir) {
  const std::string home = homeDir != nullptr ? homeDir : "";
  int result = ImportFile(home + kAuthFileName, "QUORV", "Importing current entry %d");
  if (result != 0) return result;
  return ImportFile(home + kAuthHistoryFileName, "AUTHHIST", "Importing history entry %d");
}
