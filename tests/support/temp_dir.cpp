/*
 * Makes temporary folders with mkdtemp, removes them depth-first, and reads a whole folder tree
 * into a map; TempDir ties one folder's lifetime to an object. RemoveTree and CollectFiles both
 * use lstat, so they never follow a symbolic link: RemoveTree unlinks it and CollectFiles leaves
 * it out.
 */
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvixtest {

std::string MakeTempDir(const char *prefix) {
  const char *base = getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + prefix + "XXXXXX";
  // mkdtemp rewrites the trailing XXXXXX in place, so it needs a writable, NUL-terminated copy of
  // the pattern.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) return "";
  return buffer.data();
}

void RemoveTree(const std::string &path) {
  if (path.empty()) return;
  DIR *dir = opendir(path.c_str());
  if (dir != nullptr) {
    while (dirent *entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      std::string child = path + "/" + name;
      struct stat st;
      if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        RemoveTree(child);
      else
        unlink(child.c_str());
    }
    closedir(dir);
  }
  // Errors are ignored throughout; rmdir fails, and the folder stays, when something in it could
  // not be removed.
  rmdir(path.c_str());
}

namespace {

void CollectFiles(const std::string &path, const std::string &relative,
                  std::map<std::string, std::string> *files) {
  DIR *dir = opendir(path.c_str());
  if (dir == nullptr) return;
  while (dirent *entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string child = path + "/" + name;
    // The top call passes "" so that names at the root get no leading "/": "a/b/c", not "/a/b/c".
    std::string childRelative = relative.empty() ? name : relative + "/" + name;
    struct stat st;
    if (lstat(child.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      CollectFiles(child, childRelative, files);
    } else if (S_ISREG(st.st_mode)) {
      std::ifstream in(child, std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      (*files)[childRelative] = text.str();
    }
  }
  closedir(dir);
}

}  // namespace

std::map<std::string, std::string> ReadTreeFiles(const std::string &path) {
  std::map<std::string, std::string> files;
  CollectFiles(path, "", &files);
  return files;
}

TempDir::TempDir(const char *prefix) : path_(MakeTempDir(prefix)) {}

TempDir::~TempDir() { RemoveTree(path_); }

}  // namespace orvixtest
