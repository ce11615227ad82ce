/*
 * Builds the template "MRLXXXXXX.tmp" in $TMPDIR, or in /tmp when it is unset or empty, and lets
 * mkstemps create the file. The descriptor is then closed, and the name is returned from a static
 * buffer.
 */
#include "tools/userexport/temp_file_name.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "common/logline.h"

namespace {

constexpr size_t kTempFolderMax = 1023;

}  // namespace

const char *MakeTempFileName(void) {
  static char name[kTempFolderMax + 32];
  const char *folder = getenv("TMPDIR");
  if (folder == nullptr || folder[0] == '\0') folder = "/tmp";
  size_t length = strlen(folder);
  // length is at least 1 here because an empty folder name was replaced by /tmp.
  bool slash = folder[length - 1] == '/';
  // Keeping the folder and its slash within 1023 bytes leaves room for the 13-character file name
  // and its NUL in the buffer.
  if (length + (slash ? 0 : 1) > kTempFolderMax) return nullptr;
  snprintf(name, sizeof name, "%s%sMRLXXXXXX.tmp", folder, slash ? "" : "/");
  // The 4 excludes ".tmp", so only the six X's before it are replaced.
  int fd = mkstemps(name, 4);
  if (fd < 0) {
    WriteLogMessage(1, "Unable to get temporary file name");
    return nullptr;
  }
  close(fd);
  return name;
}
