/*
 * Looks up the effective user with the reentrant getpwuid_r in a 16384-byte scratch buffer; an
 * entry too large for it, a lookup error or no entry gives the empty text.
 */
#include "platform/account.h"

#include <vector>

#include <pwd.h>
#include <unistd.h>

std::string GetProcessAccountName(void) {
  struct passwd entry;
  struct passwd *found = nullptr;
  std::vector<char> scratch(16384);
  if (getpwuid_r(geteuid(), &entry, scratch.data(), scratch.size(), &found) != 0 ||
      found == nullptr || found->pw_name == nullptr)
    return std::string();
  return found->pw_name;
}
