#include "platform/registry.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/safefile.h"

namespace {

// Plain storage: nothing may run when a library holding this is loaded.
char g_rootOverride[PATH_MAX];

const char *HiveFolder(RegistryHive hive) {
  return hive == kHiveCurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

// A name is one folder entry: no separators, nothing that climbs out.
bool IsSafeName(const std::string &name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// Splits "A\\B\\C" into components; empty components (doubled or outer
// backslashes) are skipped. False when a component is unsafe.
bool SplitKeyPath(const char *keyPath, std::vector<std::string> *parts) {
  parts->clear();
  if (keyPath == nullptr) return false;
  std::string current;
  for (const char *p = keyPath;; p++) {
    if (*p == '\\' || *p == '\0') {
      if (!current.empty()) {
        if (!IsSafeName(current)) return false;
        parts->push_back(current);
        current.clear();
      }
      if (*p == '\0') break;
    } else {
      current += *p;
    }
  }
  return true;
}

// The existing entry of dir whose name equals name without regard to case;
// an exact match wins. Empty when there is none.
std::string FindEntry(const std::string &dir, const std::string &name) {
  struct stat st;
  std::string exact = dir + "/" + name;
  if (lstat(exact.c_str(), &st) == 0) return name;
  DIR *d = opendir(dir.c_str());
  if (d == nullptr) return std::string();
  std::string found;
  while (struct dirent *e = readdir(d)) {
    if (strcasecmp(e->d_name, name.c_str()) == 0) {
      found = e->d_name;
      break;
    }
  }
  closedir(d);
  return found;
}

bool IsDirectory(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Resolves the key folder. With create set, missing folders are made with
// the case given. Empty on failure.
std::string KeyFolder(RegistryHive hive, const char *keyPath, bool create) {
  std::vector<std::string> parts;
  if (!SplitKeyPath(keyPath, &parts)) {
    errno = EINVAL;
    return std::string();
  }
  std::string dir = GetRegistryRoot();
  parts.insert(parts.begin(), HiveFolder(hive));
  if (create && mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return std::string();
  for (const std::string &part : parts) {
    std::string entry = FindEntry(dir, part);
    if (entry.empty()) {
      if (!create) {
        errno = ENOENT;
        return std::string();
      }
      entry = part;
      if (mkdir((dir + "/" + entry).c_str(), 0755) != 0 && errno != EEXIST) return std::string();
    }
    dir += "/" + entry;
    if (!IsDirectory(dir)) {
      errno = ENOTDIR;
      return std::string();
    }
  }
  return dir;
}

// The value file's path inside an existing key folder; empty when unsafe.
std::string ValueFile(const std::string &folder, const char *valueName, bool mustExist) {
  if (valueName == nullptr || !IsSafeName(valueName)) return std::string();
  std::string entry = FindEntry(folder, valueName);
  if (entry.empty()) {
    if (mustExist) return std::string();
    entry = valueName;
  }
  return folder + "/" + entry;
}

bool ReadWholeFile(const std::string &path, std::string *text) {
  // A FIFO in a value's place must not hold the open.
  int fd = OpenRegularFile(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  text->clear();
  char chunk[4096];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return false;
    }
    if (n == 0) break;
    text->append(chunk, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

bool RemoveTree(const std::string &path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return unlink(path.c_str()) == 0;
  DIR *d = opendir(path.c_str());
  if (d == nullptr) return false;
  bool ok = true;
  while (struct dirent *e = readdir(d)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    ok = RemoveTree(path + "/" + e->d_name) && ok;
  }
  closedir(d);
  return rmdir(path.c_str()) == 0 && ok;
}

}  // namespace

void SetRegistryRoot(const char *root) {
  snprintf(g_rootOverride, sizeof g_rootOverride, "%s", root != nullptr ? root : "");
}

std::string GetRegistryRoot(void) {
  if (g_rootOverride[0] != '\0') return g_rootOverride;
  const char *env = getenv("ORVIX_REGISTRY_ROOT");
  if (env != nullptr && env[0] != '\0') return env;
  return "/etc/orvix/registry";
}

bool RegistryReadString(RegistryHive hive, const char *keyPath, const char *valueName,
                        std::string *value) {
  std::string folder = KeyFolder(hive, keyPath, false);
  if (folder.empty()) return false;
  std::string file = ValueFile(folder, valueName, true);
  std::string text;
  if (file.empty() || !ReadWholeFile(file, &text)) return false;
  // Editors end files with a line feed; it is not part of the value.
  if (!text.empty() && text.back() == '\n') {
    text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
  }
  if (value != nullptr) *value = text;
  return true;
}

bool RegistryWriteString(RegistryHive hive, const char *keyPath, const char *valueName,
                         const char *value) {
  if (value == nullptr || valueName == nullptr || !IsSafeName(valueName)) {
    errno = EINVAL;
    return false;
  }
  std::string folder = KeyFolder(hive, keyPath, true);
  if (folder.empty()) return false;
  std::string file = ValueFile(folder, valueName, false);
  if (file.empty()) return false;
  // Written aside, synced and renamed so that a reader never sees half a
  // value. The temporary file is always a new one: whatever already has
  // its name (a link planted there included) is never written through.
  static unsigned counter = 0;
  std::string tmp = folder + "/.tmp." + std::to_string(getpid()) + "." + std::to_string(counter++);
  int fd = CreateExclusiveFile(tmp.c_str(), 0644);
  if (fd < 0) return false;
  if (!WriteAllBytes(fd, value, strlen(value))) {
    close(fd);
    unlink(tmp.c_str());
    return false;
  }
  return CommitTempFile(fd, tmp.c_str(), file.c_str()) == 0;
}

bool RegistryWriteDword(RegistryHive hive, const char *keyPath, const char *valueName,
                        uint32_t value) {
  return RegistryWriteString(hive, keyPath, valueName, std::to_string(value).c_str());
}

bool RegistryCreateKey(RegistryHive hive, const char *keyPath) {
  return !KeyFolder(hive, keyPath, true).empty();
}

bool RegistryKeyName(RegistryHive hive, const char *keyPath, std::string *name) {
  std::string folder = KeyFolder(hive, keyPath, false);
  if (folder.empty()) return false;
  *name = folder.substr(folder.rfind('/') + 1);
  return true;
}

bool RegistryKeyExists(RegistryHive hive, const char *keyPath) {
  return !KeyFolder(hive, keyPath, false).empty();
}

bool RegistryDeleteKey(RegistryHive hive, const char *keyPath) {
  std::vector<std::string> parts;
  if (!SplitKeyPath(keyPath, &parts) || parts.empty()) return false;  // never the whole hive
  std::string folder = KeyFolder(hive, keyPath, false);
  if (folder.empty()) return true;
  return RemoveTree(folder);
}
