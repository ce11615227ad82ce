/*
 * Gives each folder from its environment variable, or from a fixed fallback when the variable is
 * unset or empty, with trailing slashes removed.
 */
#include "platform/shellfolders.h"

#include <cstdlib>

namespace {

std::string FolderFromEnv(const char *name, const char *fallback) {
  const char *value = getenv(name);
  std::string folder = value != nullptr && value[0] != '\0' ? value : fallback;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace

std::string GetCommonAppDataFolder(void) {
  return FolderFromEnv("ORVIX_COMMON_APPDATA", "/var/lib");
}

std::string GetProgramFilesFolder(void) { return FolderFromEnv("ORVIX_PROGRAM_FILES", "/opt"); }
