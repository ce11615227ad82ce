#include "tools/userexport/user_list_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/logline.h"
#include "tools/userexport/exit_codes.h"

namespace {

// The list is replaced by a rename, which would not ask what writing into
// the file asked: refuse a name taken by anything but a file (or a link,
// which the rename replaces) and a file that may not be written.
bool CanReplace(const char *fileName) {
  struct stat status;
  if (lstat(fileName, &status) != 0) return errno == ENOENT;
  if (S_ISLNK(status.st_mode)) return true;
  if (!S_ISREG(status.st_mode)) {
    errno = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  return faccessat(AT_FDCWD, fileName, W_OK, AT_EACCESS) == 0;
}

}  // namespace

int OpenUserList(UserListFile *list, const char *fileName) {
  list->fileName = fileName;
  list->tempPath.clear();
  if (!CanReplace(fileName)) return -1;
  // Created exclusively (never through a link), mode 0600.
  list->tempPath = std::string(fileName) + ".XXXXXX";
  int fd = mkostemp(&list->tempPath[0], O_CLOEXEC);
  if (fd < 0) {
    list->tempPath.clear();
    return -1;
  }
  list->stream = fdopen(fd, "wb");
  if (list->stream == nullptr) {
    close(fd);
    unlink(list->tempPath.c_str());
    list->tempPath.clear();
    return -1;
  }
  return 0;
}

void WriteUserListText(UserListFile *list, const char *text) {
  const char *p = text;
  while (*p != '\0') {
    const char *lf = strchr(p, '\n');
    if (lf == nullptr) {
      fputs(p, list->stream);
      return;
    }
    fwrite(p, 1, static_cast<size_t>(lf - p), list->stream);
    fwrite("\r\n", 1, 2, list->stream);
    p = lf + 1;
  }
}

void WriteUserListText(UserListFile *list, const std::string &text) {
  WriteUserListText(list, text.c_str());
}

int CloseUserList(UserListFile *list) {
  bool failed = fflush(list->stream) != 0 || ferror(list->stream) != 0;
  failed = failed || fsync(fileno(list->stream)) != 0;
  failed = (fclose(list->stream) != 0) || failed;
  list->stream = nullptr;
  if (!failed && rename(list->tempPath.c_str(), list->fileName.c_str()) != 0) failed = true;
  if (failed) {
    int savedErrno = errno;
    unlink(list->tempPath.c_str());
    errno = savedErrno;
    WriteLogMessage(1, "Error writing file %s", list->fileName.c_str());
    return kExportFileFailed;
  }
  return kExportOk;
}

void AppendEscapedName(std::string *out, const char *name) {
  for (const char *p = name; *p != '\0'; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '&' || c == '<' || c == '>') {
      char ref[8];
      snprintf(ref, sizeof ref, "&#%03u;", c);
      out->append(ref);
    } else {
      out->push_back(*p);
    }
  }
}
