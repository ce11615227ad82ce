/*
 * Splits a client's run of NUL-terminated texts into the entry's eight user texts, then the
 * optional other data and the optional validate action, in that order, with the mode bits choosing
 * which of the optional texts are present.
 */
#include "server/forms/user_data_text.h"

#include <cstring>
#include <string>

#include "common/strings.h"

namespace {

// The next text of the run, bounded by the bytes left; empty past the end.
std::string NextText(const char *text, size_t length, size_t *pos) {
  if (*pos >= length) return std::string();
  const char *start = text + *pos;
  // The search is bounded by the bytes that are left, so a last text without a NUL is never read
  // past length.
  const void *nul = memchr(start, '\0', length - *pos);
  size_t n = nul != nullptr ? size_t(static_cast<const char *>(nul) - start) : length - *pos;
  *pos += n + 1;
  return std::string(start, n);
}

}  // namespace

int UnpackUserDataText(AuthEntry *entry, const char *text, size_t length, int mode, char *action) {
  if (entry == nullptr || text == nullptr) return -1;
  size_t pos = 0;
  // Every user field is overwritten, so a short run clears the fields it does not reach.
  for (int n = 1; n <= 8; ++n)
    SafeStringCopy(AuthEntryUserField(entry, n), NextText(text, length, &pos).c_str(),
                   sizeof entry->user1);
  if (mode & kUserDataWithOther)
    SafeStringCopy(entry->other, NextText(text, length, &pos).c_str(), sizeof entry->other);
  if (action != nullptr) {
    std::string given =
        (mode & kUserDataWithAction) ? NextText(text, length, &pos) : kDefaultValidateAction;
    SafeStringCopy(action, given.c_str(), kValidateActionSize);
  }
  return 0;
}
