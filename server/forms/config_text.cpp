/*
 * Finds a configuration text by name in the home directory's config folder, falling back to
 * default.txt, and reads the whole file into one calloc'd buffer with a line feed added.
 */
#include "server/forms/config_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/logline.h"
#include "platform/directory.h"
#include "server/forms/forms_options.h"
#include "server/forms/job_io.h"

char *GetConfigData(const char *name) {
  if (name == nullptr) return nullptr;
  const std::string &home = GetFormsOptions().homeDir;
  std::string folder = FindFileIgnoringCase(home, "config") + "/";
  std::string path = folder + name + ".txt";
  WriteLogMessage(0, "GetConfigData:Looking for >%s<", path.c_str());
  // Only a name without "/" is looked up by case-insensitive file name. The path logged above is
  // the one built before that lookup.
  bool confined = strchr(name, '/') == nullptr;
  if (confined) path = FindFileIgnoringCase(folder, std::string(name) + ".txt");
  if (!confined || !JobFileExists(path)) {
    path = FindFileIgnoringCase(folder, "default.txt");
    if (!JobFileExists(path)) return nullptr;
  }
  FILE *file = OpenJobFileForReading(path);
  if (file == nullptr) {
    WriteLogMessage(1, "Unable to open config file %s", path.c_str());
    return nullptr;
  }
  char *buffer = nullptr;
  long size = -1;
  if (fseek(file, 0, SEEK_END) != 0 || (size = ftell(file)) < 0) {
    WriteLogMessage(1, "Unable to seek to end of config file %s", path.c_str());
  } else if (fseek(file, 0, SEEK_SET) != 0) {
    WriteLogMessage(1, "Unable to seek to start of config file %s", path.c_str());
  } else if (size >= 0x7ffffffe ||
             (buffer = static_cast<char *>(calloc(size_t(size) + 2, 1))) == nullptr) {
    WriteLogMessage(1, "Unable to allocate %d bytes for config buffer", static_cast<int>(size + 1));
  } else if (size == 0 || fread(buffer, 1, size_t(size), file) != size_t(size)) {
    // An empty file fails the read too.
    WriteLogMessage(1, "Unable to read config data from %s", path.c_str());
    free(buffer);
    buffer = nullptr;
  } else {
    buffer[size] = '\n';
  }
  // Reached on every path after a successful open, so the file is closed whether or not a buffer
  // is returned.
  fclose(file);
  return buffer;
}
