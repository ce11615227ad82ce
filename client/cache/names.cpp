/*
 * Compares names with ASCII-only case folding and checks user and object names against the
 * character rules; every test works byte by byte.
 */
#include "client/cache/names.h"

#include <cstring>

namespace {

int Lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

// A null argument counts as an empty string. The loop stops at the first difference or at the end
// of a, where a zero difference means b ends too; for example "Ab" and "aC" give 'b' minus 'c',
// that is -1.
int CompareNoCase(const char *a, const char *b) {
  if (a == nullptr) a = "";
  if (b == nullptr) b = "";
  const auto *p = reinterpret_cast<const unsigned char *>(a);
  const auto *q = reinterpret_cast<const unsigned char *>(b);
  for (;; ++p, ++q) {
    int d = Lower(*p) - Lower(*q);
    if (d != 0 || *p == 0) return d;
  }
}

bool IsValidUserName(const char *name) {
  if (name == nullptr || name[0] == '\0' || strlen(name) >= 32) return false;
  if (static_cast<unsigned char>(name[0]) < 0x30) return false;
  if (strpbrk(name, "\"#+,;<>") != nullptr) return false;
  const char *slash = strchr(name, '\\');
  // Refuses the name only when another backslash follows the first one.
  return slash == nullptr || strchr(slash + 1, '\\') == nullptr;
}

bool IsValidObjectName(const char *name) {
  if (name == nullptr || !IsLetter(name[0]) || strlen(name) >= 32) return false;
  for (const char *p = name + 1; *p; ++p) {
    if (!IsLetter(*p) && !(*p >= '0' && *p <= '9') && *p != '-' && *p != '.' && *p != '_')
      return false;
  }
  return true;
}
