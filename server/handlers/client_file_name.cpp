/*
 * Turns a client's file name into a relative path by making every separator "/", then checking
 * each component.
 */
#include "server/handlers/client_file_name.h"

#include <cstddef>

bool ConfineClientFileName(const char *name, std::string *relative) {
  if (name == nullptr || name[0] == '\0') return false;
  std::string path(name);
  for (char &c : path)
    if (c == '\\') c = '/';
  if (path[0] == '/') return false;
  size_t start = 0;
  // The <= also visits the empty component after a trailing "/".
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (path.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  *relative = path;
  return true;
}
