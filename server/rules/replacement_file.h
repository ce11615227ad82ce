// A file written beside its target and renamed into place, so that a write
// that fails part-way leaves the old file exactly as it was.
//
// The temporary file is created exclusively (never through a symbolic link
// or over another file), keeps the mode of the file it replaces, and is
// synced before the rename; the folder is synced after it. A file that is
// neither committed nor discarded is removed by the destructor.
#pragma once

#include <cstddef>
#include <string>

class ReplacementFile {
 public:
  explicit ReplacementFile(const char *path);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile &) = delete;
  ReplacementFile &operator=(const ReplacementFile &) = delete;

  // Creates the temporary file: false (errno set) when it cannot be.
  bool Open();
  // All bytes or false (errno set).
  bool Write(const void *data, size_t length);
  // Syncs, closes and renames the temporary file over the target: false
  // (errno set, the temporary file removed, the target untouched) on failure.
  bool Commit();
  // Closes and removes the temporary file; the target stays as it was.
  void Discard();

 private:
  std::string path_;
  std::string tempPath_;
  int fd_ = -1;
};
