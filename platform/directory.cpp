/*
 * Creates the folders of a path one prefix at a time, and finds a directory entry by its
 * case-insensitive name, both through plain POSIX calls.
 */
#include "platform/directory.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

int MakeSureDirectoryPathExists(const char *path) {
  if (path == nullptr) {
    errno = EINVAL;
    return 0;
  }
  std::string p(path);
  size_t last = p.rfind('/');
  if (last == std::string::npos) return 1;  // a bare file name: no folder to make
  // Each prefix that ends just before a "/" is one folder of the path.
  for (size_t pos = p.find('/', 1); pos != std::string::npos && pos <= last;
       pos = p.find('/', pos + 1)) {
    // For "/var/x/y.txt" last is 6: pos 4 gives "/var", pos 6 gives "/var/x", and y.txt is never
    // made; the search starts at 1, so the root's own "/" is no prefix.
    std::string dir = p.substr(0, pos);
    if (dir.empty() || dir.back() == '/') continue;  // doubled separators
    if (mkdir(dir.c_str(), 0777) != 0) {
      int err = errno;
      struct stat st;
      // A folder that already exists is accepted; a file standing in its place is reported as
      // ENOTDIR rather than EEXIST.
      if (err != EEXIST || stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        errno = err == EEXIST ? ENOTDIR : err;
        return 0;
      }
    }
  }
  return 1;
}

std::string FindFileIgnoringCase(const std::string &folder, const std::string &name) {
  std::string exact = folder + name;
  struct stat st;
  // lstat lets the exact name win even when it is a dangling link; the folder is listed only when
  // that name is absent.
  if (name.empty() || name.find('/') != std::string::npos || lstat(exact.c_str(), &st) == 0)
    return exact;
  DIR *dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return exact;
  std::string found = exact;
  while (dirent *entry = readdir(dir)) {
    // When several entries differ only in case, the first one in readdir order wins.
    if (strcasecmp(entry->d_name, name.c_str()) == 0) {
      found = folder + entry->d_name;
      break;
    }
  }
  closedir(dir);
  return found;
}
