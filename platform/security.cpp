/*
 * Maps account names onto this system's users by stripping a leading ".\" and looking the rest up
 * in the password database; listing rights always gives none and adding a right always succeeds.
 */
#include "platform/security.h"

#include <cstring>
#include <vector>

#include <pwd.h>

#include "platform/errortext.h"

std::string SecurityLocalAccountName(const char *account) {
  if (account == nullptr) return std::string();
  if (strncmp(account, ".\\", 2) == 0) account += 2;
  return account;
}

int SecurityLookupAccount(const char *account) {
  std::string name = SecurityLocalAccountName(account);
  if (name.empty()) return kErrorNoneMapped;
  passwd entry;
  passwd *found = nullptr;
  // A fixed 16 KiB buffer for getpwnam_r; an entry too large for it makes the call fail, which
  // reads as kErrorNoneMapped.
  std::vector<char> buffer(16384);
  if (getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr)
    return kErrorNoneMapped;
  return 0;
}

int SecurityListAccountRights(const char *account, std::vector<std::string> *rights) {
  (void)account;
  rights->clear();
  return 0;
}

int SecurityAddAccountRight(const char *account, const char *right) {
  (void)account;
  (void)right;
  return 0;
}
