// Test helper: the one way tests get a fresh folder and remove it again.
//
//   orvixtest::TempDir dir("inifile");       // /tmp/inifileXXXXXX
//   WriteWholeFile(dir.File("quorv.ini"), "...");
//   ...                                       // removed with dir
#pragma once

#include <map>
#include <string>

namespace orvixtest {

// A new folder under $TMPDIR (or /tmp) named prefix and six random
// characters, without a trailing "/"; "" when it cannot be made.
std::string MakeTempDir(const char *prefix);
// Removes the folder and everything in it; symbolic links are removed, never
// followed. Nothing for "".
void RemoveTree(const std::string &path);

// Every regular file under the folder: its path relative to the folder
// ("a/b/c") and its content.
std::map<std::string, std::string> ReadTreeFiles(const std::string &path);

// A fresh folder that lives as long as the object.
class TempDir {
 public:
  explicit TempDir(const char *prefix = "orvix");
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  bool Made() const { return !path_.empty(); }
  const std::string &Path() const { return path_; }
  std::string File(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace orvixtest
