#include "server/forms/grid_files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "common/logline.h"
#include "common/safefile.h"
#include "server/forms/forms_options.h"
#include "server/forms/job_io.h"
#include "server/store/odbc_entries.h"

namespace {

constexpr size_t kReferenceMax = 31;

bool IsGridNameByte(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
         c == '-' || c == '_';
}

bool IsPlainReference(const std::string &reference) {
  for (char c : reference)
    if (!IsGridNameByte(static_cast<unsigned char>(c))) return false;
  return true;
}

// A plain reference is its own name, as it always was. In any other, each
// byte outside the plain set becomes "%" and two hex digits: a plain name
// holds no "%" and "%" itself is escaped, so two references never share a
// name (older versions wrote "_" for each such byte, and "G/1", "G 1" and
// "G_1" all had "G_1.grd").
std::string GridName(const std::string &reference) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string name;
  for (char c : reference) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (IsGridNameByte(byte)) {
      name += c;
    } else {
      name += '%';
      name += kHex[byte >> 4];
      name += kHex[byte & 15];
    }
  }
  return name;
}

// The name older versions gave a reference.
std::string OldGridName(const std::string &reference) {
  std::string name = reference;
  for (char &c : name)
    if (!IsGridNameByte(static_cast<unsigned char>(c))) c = '_';
  return name;
}

std::string GridFolder() {
  const FormsOptions &o = GetFormsOptions();
  return o.gridDataDir.empty() ? o.homeDir + "griddata/" : o.gridDataDir;
}

std::string HistoryName(const std::string &path, int n) { return path + "." + std::to_string(n); }

// The first free history name is claimed by creating it exclusively, so a
// copy that appears meanwhile, or a link planted under a free name, is
// never written through.
void KeepHistoryCopy(const std::string &path, const char *data, size_t size) {
  for (int n = 1; n <= kGridHistoryMax; ++n) {
    std::string copy = HistoryName(path, n);
    int fd = CreateExclusiveFile(copy.c_str(), 0666);
    if (fd < 0 && errno == EEXIST) continue;
    bool ok = fd >= 0 && WriteAllBytes(fd, data, size);
    if (fd >= 0 && close(fd) != 0) ok = false;
    if (!ok) {
      WriteLogMessage(1, "Unable to copy grid file (%s) to grid history file (%s)", path.c_str(),
                      copy.c_str());
      if (fd >= 0) unlink(copy.c_str());
    }
    return;
  }
}

// Moves a grid file and its numbered copies (up to the first number that
// does not exist) to another name, unless that name is taken already.
bool MoveGridFiles(const std::string &from, const std::string &to) {
  if (JobFileExists(to) || JobFileExists(HistoryName(to, 1))) {
    WriteLogMessage(0, "Grid file %s keeps its name as %s exists", from.c_str(), to.c_str());
    return false;
  }
  if (JobFileExists(from) && rename(from.c_str(), to.c_str()) != 0) {
    WriteLogMessage(1, "Unable to rename grid file %s to %s", from.c_str(), to.c_str());
    return false;
  }
  for (int n = 1; n <= kGridHistoryMax; ++n) {
    std::string copy = HistoryName(from, n);
    if (!JobFileExists(copy)) break;
    std::string target = HistoryName(to, n);
    if (JobFileExists(target) || rename(copy.c_str(), target.c_str()) != 0) {
      WriteLogMessage(1, "Unable to rename grid history file %s to %s", copy.c_str(),
                      target.c_str());
      break;
    }
  }
  SyncFolderOf(to.c_str());
  WriteLogMessage(0, "Grid file %s renamed to %s", from.c_str(), to.c_str());
  return true;
}

}  // namespace

std::string GetGridFileName(const char *reference) {
  if (reference == nullptr || strlen(reference) > kReferenceMax) return std::string();
  return GridFolder() + GridName(reference) + ".grd";
}

char *GetGridData(const char *reference, unsigned *length) {
  if (length == nullptr) {
    WriteLogMessage(1, "GetGridData:Null bufLen");
    return nullptr;
  }
  *length = 0;
  std::string path = GetGridFileName(reference);
  if (path.empty()) {
    WriteLogMessage(1, "GetGridData:No filename for reference");
    return nullptr;
  }
  if (!JobFileExists(path)) {
    WriteLogMessage(1, "GetGridData:No file for reference");
    return nullptr;
  }
  FILE *file = OpenJobFileForReading(path);
  if (file == nullptr) {
    WriteLogMessage(1, "Unable to open file %s", path.c_str());
    return nullptr;
  }
  char *buffer = nullptr;
  long size = -1;
  if (fseek(file, 0, SEEK_END) != 0 || (size = ftell(file)) < 0) {
    WriteLogMessage(1, "Unable to seek to end of file %s", path.c_str());
  } else if (fseek(file, 0, SEEK_SET) != 0) {
    WriteLogMessage(1, "Unable to seek to start of file %s", path.c_str());
  } else if (size >= 0x7fffffff ||
             (buffer = static_cast<char *>(calloc(size_t(size) + 1, 1))) == nullptr) {
    WriteLogMessage(1, "Unable to allocate %d bytes for grid data", static_cast<int>(size + 1));
  } else if (size == 0 || fread(buffer, 1, size_t(size), file) != size_t(size)) {
    // An empty file fails the read as well: there are no grid data.
    WriteLogMessage(1, "Unable to read %d bytes into grid data buffer", static_cast<int>(size));
    free(buffer);
    buffer = nullptr;
  } else {
    *length = static_cast<unsigned>(size) + 1;
  }
  fclose(file);
  return buffer;
}

int PutGridData(const char *reference, const char *data, int size) {
  if (reference == nullptr || data == nullptr || size < 1) return -1;
  std::string path = GetGridFileName(reference);
  if (path.empty()) return -2;
  std::string temporary;
  int fd = CreateTempFileBeside(path.c_str(), &temporary);
  if (fd < 0) {
    WriteLogMessage(1, "Unable to open file %s", path.c_str());
    return -3;
  }
  bool ok = WriteAllBytes(fd, data, size_t(size));
  if (!ok) {
    int err = errno;
    close(fd);
    unlink(temporary.c_str());
    errno = err;
  } else if (CommitTempFile(fd, temporary.c_str(), path.c_str()) != 0) {
    ok = false;
  }
  if (!ok) {
    WriteLogMessage(1, "Unable to write %d bytes to file", size);
    return -4;
  }
  if (GetFormsOptions().keepGridHistory) KeepHistoryCopy(path, data, size_t(size));
  return 0;
}

void DeleteEntryFiles(const char *reference) {
  std::string path = GetGridFileName(reference);
  if (path.empty()) return;
  unlink(path.c_str());
  for (int n = 1; n <= kGridHistoryMax; ++n) {
    std::string copy = HistoryName(path, n);
    if (!JobFileExists(copy)) break;
    unlink(copy.c_str());
  }
}

// While serving, the old name is never looked at: whether it is another
// entry's can only be told from the whole set of entries, and a look-up
// there could break a walk of the one database statement that a caller
// (clearing completed entries) is in the middle of.
int RenameOldGridFiles(void) {
  std::vector<std::string> references;
  if (ODBCGetCurrentReferences(&references) != 0) {
    WriteLogMessage(0, "RenameOldGridFiles:Unable to read the references of the entries");
    return -1;
  }
  std::map<std::string, std::vector<std::string>> byOldName;
  for (std::string &reference : references)
    if (reference.size() <= kReferenceMax)
      byOldName[OldGridName(reference)].push_back(std::move(reference));
  const std::string folder = GridFolder();
  int renamed = 0;
  for (const auto &claim : byOldName) {
    const std::string &oldName = claim.first;
    const std::vector<std::string> &owners = claim.second;
    // A plain reference alone with its old name: that is its present name.
    if (owners.size() == 1 && IsPlainReference(owners[0])) continue;
    const std::string oldPath = folder + oldName + ".grd";
    if (!JobFileExists(oldPath) && !JobFileExists(HistoryName(oldPath, 1))) continue;
    if (owners.size() > 1) {
      WriteLogMessage(0, "Grid file %s keeps its name as %d entries had that name", oldPath.c_str(),
                      static_cast<int>(owners.size()));
      continue;
    }
    if (MoveGridFiles(oldPath, folder + GridName(owners[0]) + ".grd")) ++renamed;
  }
  return renamed;
}
