#include "server/store/auth_files.h"

#include <cerrno>
#include <cstdio>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "common/byteorder.h"
#include "common/logline.h"
#include "common/safefile.h"
#include "server/model/authentry.h"

namespace {

// What differs between the two files of one conversion: messages and codes.
struct FileTexts {
  const char *fileName;
  const char *newFileName;
  const char *badVersion;
  const char *cannotCreate;
  const char *cannotWriteVersion;
  const char *cannotRead;
  const char *cannotWrite;
  const char *cannotRename;
  int firstCode;  // the version failure; the others follow it downwards
  bool acceptLater;
};

const FileTexts kCurrentFile = {
    kAuthFileName,
    kNewAuthFileName,
    "Unable to read version of current auth file, or incorrect version",
    "Unable to create updated current auth file %s",
    "Unable to write version to updated current auth file %s",
    "Error during reading current auth file",
    "Error during writing to updated current auth file %s",
    "Error during copying updated current auth file %s",
    -3,
    true,
};

// A history file at a later version is refused: it cannot belong to a
// current file that was still at the old one.
const FileTexts kHistoryFile = {
    kAuthHistoryFileName,
    kNewAuthHistoryFileName,
    "Unable to read version of auth history file, or incorrect version",
    "Unable to create updated auth history file %s",
    "Unable to write version to updated auth history file %s",
    "Error during reading auth history file",
    "Error during writing to updated auth history file %s",
    "Error during copying updated auth history file %s",
    -9,
    false,
};

struct Conversion {
  const char *name;  // the converter's name, which begins every message
  uint32_t oldVersion;
};

// The temporary file, made anew: a leftover of an interrupted run is
// removed first, and the new one is never created through a link.
FILE *CreateNewFile(const std::string &path, const struct stat &old) {
  int fd = CreateFreshTempFile(path.c_str(), 0666);
  if (fd < 0) return nullptr;
  // The converted file takes the old file's place, and its mode.
  fchmod(fd, old.st_mode & 07777);
  FILE *file = fdopen(fd, "wb");
  if (file == nullptr) {
    int err = errno;
    close(fd);
    errno = err;
  }
  return file;
}

// Flushes, syncs and closes; false (errno set) when any of it fails.
bool FinishNewFile(FILE *file) {
  bool ok = fflush(file) == 0 && fsync(fileno(file)) == 0;
  int err = errno;
  if (fclose(file) != 0 && ok) return false;
  errno = err;
  return ok;
}

// What ConvertFile gives for a current file that is at a later version
// already (and is left as it is).
constexpr int kAlreadyLater = 1;

// Gives the old file a second name beside it, "<name>.cut" (or, when an
// earlier run took that, "<name>.cut.1" and on), before the converted file
// replaces it: the bytes of a cut record are then never lost. An existing
// file is never replaced. true with the name.
bool KeepOldFile(const std::string &path, std::string *kept) {
  for (int n = 0; n < kMaxCutCopies; n++) {
    *kept = path + kCutFileSuffix + (n == 0 ? std::string() : "." + std::to_string(n));
    if (link(path.c_str(), kept->c_str()) == 0) return true;
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

// Converts one file that exists: 0, kAlreadyLater, or one of the file's
// codes.
int ConvertFile(const Conversion &conversion, const FileTexts &texts, const std::string &homeDir) {
  const std::string path = homeDir + texts.fileName;
  const std::string newPath = homeDir + texts.newFileName;
  const uint32_t newVersion = conversion.oldVersion + 1;
  const size_t oldSize =
      static_cast<size_t>(AuthEntryRecordSize(static_cast<int>(conversion.oldVersion)));
  const size_t newSize = static_cast<size_t>(AuthEntryRecordSize(static_cast<int>(newVersion)));

  FILE *in = OpenAuthFile(path);
  if (in == nullptr) {
    WriteLogMessage(1, "%s:Unable to open %s", conversion.name, path.c_str());
    return -2;
  }
  struct stat old;
  fstat(fileno(in), &old);
  uint32_t version = 0;
  if (!ReadAuthFileVersion(in, &version) || version != conversion.oldVersion) {
    fclose(in);
    bool later = version > conversion.oldVersion && version <= 3;
    if (later && texts.acceptLater) return kAlreadyLater;
    WriteLogMessage(1, "%s:%s", conversion.name, texts.badVersion);
    return texts.firstCode;
  }

  char line[4096];
  FILE *out = CreateNewFile(newPath, old);
  if (out == nullptr) {
    fclose(in);
    std::snprintf(line, sizeof line, texts.cannotCreate, newPath.c_str());
    WriteLogMessage(1, "%s:%s", conversion.name, line);
    return texts.firstCode - 1;
  }
  unsigned char word[kAuthFileVersionSize];
  PutLE32(word, newVersion);
  int result = 0;
  if (fwrite(word, 1, sizeof word, out) != sizeof word) {
    std::snprintf(line, sizeof line, texts.cannotWriteVersion, newPath.c_str());
    result = texts.firstCode - 2;
  }
  // One zero-filled record of the new size: only its first oldSize bytes
  // are ever read into, so the fields the new version adds stay zero.
  std::vector<unsigned char> record(newSize, 0);
  size_t cutBytes = 0;
  while (result == 0) {
    size_t got = fread(record.data(), 1, oldSize, in);
    if (got < oldSize) {
      if (ferror(in)) {
        std::snprintf(line, sizeof line, "%s", texts.cannotRead);
        result = texts.firstCode - 3;
      }
      cutBytes = got;  // a record cut short at the end is left out
      break;
    }
    if (fwrite(record.data(), 1, newSize, out) != newSize) {
      std::snprintf(line, sizeof line, texts.cannotWrite, newPath.c_str());
      result = texts.firstCode - 4;
    }
  }
  fclose(in);
  if (result == 0 && !FinishNewFile(out)) {
    std::snprintf(line, sizeof line, texts.cannotWrite, newPath.c_str());
    result = texts.firstCode - 4;
  } else if (result != 0) {
    fclose(out);
  }
  if (result != 0) {
    int err = errno;
    unlink(newPath.c_str());
    errno = err;
    WriteLogMessage(1, "%s:%s", conversion.name, line);
    return result;
  }
  if (cutBytes > 0) {
    std::string kept;
    if (!KeepOldFile(path, &kept)) {
      // Without the old file beside it the cut bytes would be gone for good.
      WriteLogMessage(1, "%s:Unable to keep %s, whose last record is cut short, as %s",
                      conversion.name, path.c_str(), kept.c_str());
      return texts.firstCode - 5;
    }
    WriteLogMessage(0,
                    "%s:The last %zu bytes of %s are a record cut short and are left out; the old "
                    "file is kept as %s",
                    conversion.name, cutBytes, path.c_str(), kept.c_str());
  }
  // The rename replaces the old file in one step; there is no moment at
  // which neither file is whole.
  if (rename(newPath.c_str(), path.c_str()) != 0) {
    std::snprintf(line, sizeof line, texts.cannotRename, newPath.c_str());
    WriteLogMessage(1, "%s:%s", conversion.name, line);
    return texts.firstCode - 5;
  }
  SyncFolderOf(path.c_str());
  return 0;
}

int Convert(const Conversion &conversion, const char *homeDir) {
  const std::string home = homeDir != nullptr ? homeDir : "";
  struct stat st;
  if (lstat((home + kAuthFileName).c_str(), &st) != 0 && errno == ENOENT) return 0;
  int result = ConvertFile(conversion, kCurrentFile, home);
  if (result < 0) return result;
  const std::string history = home + kAuthHistoryFileName;
  if (lstat(history.c_str(), &st) != 0 && errno == ENOENT) return 0;
  if (result == kAlreadyLater) {
    // The current file was raised by an earlier run that stopped before
    // its history was: the history is raised now if it is still at the
    // old version, and otherwise left alone.
    FILE *file = OpenAuthFile(history);
    uint32_t version = 0;
    bool old =
        file != nullptr && ReadAuthFileVersion(file, &version) && version == conversion.oldVersion;
    if (file != nullptr) fclose(file);
    if (!old) return 0;
  }
  return ConvertFile(conversion, kHistoryFile, home);
}

}  // namespace

FILE *OpenAuthFile(const std::string &path) { return OpenRegularFileForReading(path.c_str()); }

bool ReadAuthFileVersion(FILE *file, uint32_t *version) {
  unsigned char word[kAuthFileVersionSize];
  if (fread(word, 1, sizeof word, file) != sizeof word) return false;
  *version = GetLE32(word);
  return true;
}

int ConvertAuth1To2(const char *homeDir) { return Convert({"ConvertAuth1To2", 1}, homeDir); }

int ConvertAuth2To3(const char *homeDir) { return Convert({"ConvertAuth2To3", 2}, homeDir); }
