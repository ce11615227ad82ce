#include "server/forms/grid_files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "common/logline.h"
#include "common/safefile.h"
#include "server/forms/forms_options.h"
#include "server/forms/job_io.h"

namespace {

constexpr size_t kReferenceMax = 31;

bool IsGridNameByte(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
         c == '-' || c == '_';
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

}  // namespace

std::string GetGridFileName(const char *reference) {
  if (reference == nullptr || strlen(reference) > kReferenceMax) return std::string();
  std::string name = reference;
  for (char &c : name)
    if (!IsGridNameByte(static_cast<unsigned char>(c))) c = '_';
  return GridFolder() + name + ".grd";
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
