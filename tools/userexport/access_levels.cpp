/*
 * Loads the permission table from _PERMS.DAT into module-wide storage and answers lookups on it.
 * ReadAccessLevels first frees any earlier table. It then checks the leading 4-byte version word
 * against two accepted values, reads every byte after it, unscrambles them and only then swaps
 * them into the table, so a failed read leaves the table empty. The count and name lookups treat
 * the table as fixed-size records. Each name is copied into one shared string, so every lookup
 * overwrites the text the previous pointer showed.
 */
#include "tools/userexport/access_levels.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "common/byteorder.h"
#include "common/logline.h"
#include "tools/userexport/input_file.h"
#include "tools/userexport/user_records.h"

namespace {

const char kAccessLevelFile[] = "_PERMS.DAT";

std::vector<unsigned char> table;
std::string levelName;

// Closes the file and returns -1, so every failure after the open shares one cleanup path.
int FailAccessLevels(FILE *file) {
  fclose(file);
  return -1;
}

}  // namespace

int ReadAccessLevels(void) {
  FreeAccessLevels();
  FILE *file = OpenInputFile(kAccessLevelFile);
  if (file == nullptr) {
    WriteLogMessage(1, "Unable to read access levels from disk");
    return -1;
  }
  unsigned char word[4];
  if (fread(word, 1, 4, file) != 4) {
    WriteLogMessage(1, "Unable to read version number for permissions file %s", kAccessLevelFile);
    return FailAccessLevels(file);
  }
  uint32_t version = GetLE32(word);
  if (version != kVersionLittleEndian && version != kVersionBigEndian) {
    WriteLogMessage(1, "Version %d is not a valid permission file version",
                    static_cast<int>(version));
    return FailAccessLevels(file);
  }
  struct stat status;
  // The payload is the file size less the version word. A failed fstat gives -1, so it falls into
  // the too-short check below, which needs at least one whole record.
  long long payload = fstat(fileno(file), &status) == 0 ? status.st_size - kVersionWordSize : -1;
  if (payload < static_cast<long long>(kAccessLevelSize)) {
    WriteLogMessage(
        1, "Permissions file (%s) does not seem to contain any valid permission information",
        kAccessLevelFile);
    return FailAccessLevels(file);
  }
  std::vector<unsigned char> buffer;
  try {
    // resize throws when the size cannot be allocated, and the catch turns that into the usual -1
    // return.
    buffer.resize(static_cast<size_t>(payload));
  } catch (const std::exception &) {
    WriteLogMessage(1, "Unable to allocate %lld bytes for table", payload);
    return FailAccessLevels(file);
  }
  if (fread(buffer.data(), 1, buffer.size(), file) != buffer.size()) {
    WriteLogMessage(1, "Unable to read permissions from permissions file %s", kAccessLevelFile);
    return FailAccessLevels(file);
  }
  fclose(file);
  UnscrambleArchivePayload(buffer.data(), buffer.size());
  table.swap(buffer);
  return 0;
}

// Integer division leaves a trailing partial record uncounted.
size_t GetAccessLevelCount(void) { return table.size() / kAccessLevelSize; }

const char *GetAccessLevelName(size_t index) {
  if (index >= GetAccessLevelCount()) return nullptr;
  // The name may fill its whole field without a NUL, so the scan also stops at the field width.
  const unsigned char *name = table.data() + index * kAccessLevelSize + kAccessLevelNameOffset;
  size_t width = kAccessLevelSize - kAccessLevelNameOffset;
  size_t length = 0;
  while (length < width && name[length] != 0) ++length;
  levelName.assign(reinterpret_cast<const char *>(name), length);
  return levelName.c_str();
}

// Swapping with an empty vector releases the memory, which clear alone would keep.
void FreeAccessLevels(void) { std::vector<unsigned char>().swap(table); }
