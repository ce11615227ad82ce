/*
 * Parses the login server's password rules and holds the password exports. OrvixGetPWRules fetches
 * the rules text into the caller's buffer. PasswordRuleValue reads the number after a key letter,
 * and the GetPW getters and CheckPasswordPolicy both build on it; OrvixInternalLogonWithChange
 * calls CheckPasswordPolicy before a logon that changes the password. Setting a password sends
 * only its hash, and the current password is copied from the client state.
 */
#include "client/api/passwords.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <time.h>

#include "client/api/request.h"
#include "client/api/text_fields.h"
#include "client/include/zentrel.h"
#include "client/transport/client_state.h"
#include "client/transport/login_commands.h"
#include "common/checksum.h"

int PasswordRuleValue(const char *rules, char key) {
  if (rules == nullptr) return 0;
  // The first occurrence of key anywhere in the text counts, and atoi reads the digits after it:
  // in "m8g2", key 'g' gives 2. A letter with no digits after it gives 0.
  const char *at = strchr(rules, key);
  return at == nullptr ? 0 : atoi(at + 1);
}

int CheckPasswordPolicy(const char *rules, const char *password) {
  if (rules == nullptr || rules[0] == '\0') return 0;
  size_t length = password != nullptr ? strlen(password) : 0;
  int minLength = PasswordRuleValue(rules, 'm');
  // A negative minimum counts as 0. With rules "m8g2", "abcdefgh" passes the length check but has
  // one class, so the too-few-classes code is returned.
  if (minLength != 0 && length < size_t(minLength < 0 ? 0 : minLength))
    return OrvixErrPasswordTooShort;
  int minClasses = PasswordRuleValue(rules, 'g');
  if (minClasses == 0) return 0;
  if (password == nullptr) return OrvixErrPasswordTooFewClasses;
  bool upper = false, lower = false, digit = false, other = false;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(password); *p; ++p) {
    if (*p >= 'A' && *p <= 'Z')
      upper = true;
    else if (*p >= 'a' && *p <= 'z')
      lower = true;
    else if (*p >= '0' && *p <= '9')
      digit = true;
    else
      other = true;
  }
  int classes = int(upper) + int(lower) + int(digit) + int(other);
  return classes < minClasses ? OrvixErrPasswordTooFewClasses : 0;
}

extern "C" {

int OrvixGetPWRules(char *buffer, int *size) {
  // *size must be at least 16 before any request is sent; a failed check returns without storing
  // the code.
  if (buffer == nullptr || size == nullptr || *size < 16) return OrvixErrInvalidParameter;
  int result = SendRequest(kGetPWRulesCmd, {}, "L D-1");
  if (result != 0) return result;
  char *text = nullptr;
  result = ReadText(&text);
  if (result != 0) return result;
  result = CopyTextSized(text, buffer, size, SizedCopy{true, true, true});
  // The received text is freed after the copy, whatever the copy returned.
  free(text);
  return StoreResult(result);
}

int OrvixSetPWRules(const char *rules) {
  if (rules == nullptr) return SetLastErrorCode(OrvixErrInvalidParameter, OrvixErrInvalidParameter);
  return StatusRequest(kSetPWRulesCmd, {TextArg(rules)});
}

// Only the password's hash goes to the server.
int OrvixSetUserPassword(const char *user, const char *password) {
  if (user == nullptr || user[0] == '\0' || password == nullptr)
    return SetLastErrorCode(OrvixErrInvalidParameter, OrvixErrInvalidParameter);
  // The cached user XML is freed before the request, so it is gone even if the server then refuses
  // the change.
  FreeUserXMLCache();
  return StatusRequest(kSetUserPasswordCmd, {TextArg(user), IntArg(CalculateStringHash(password))});
}

int GetPWMinLength(const char *rules) { return PasswordRuleValue(rules, 'm'); }
int GetPWMinGroupTypes(const char *rules) { return PasswordRuleValue(rules, 'g'); }
int GetPWRememberCount(const char *rules) { return PasswordRuleValue(rules, 'r'); }
int GetPWAgingDays(const char *rules) { return PasswordRuleValue(rules, 'a'); }

// The wait slows down guessing through this call.
uint32_t GeneratePasswordHash(const char *text) {
  struct timespec wait = {0, 250 * 1000 * 1000};
  // When interrupted, nanosleep leaves the remaining time in wait, so the loop sleeps again until
  // the full 250 ms has passed.
  while (nanosleep(&wait, &wait) != 0) {}
  return CalculateStringHash(text);
}

int GetCurrentPassword(char *buffer) {
  if (buffer == nullptr) return OrvixErrInvalidParameter;
  // The text and its NUL only: the bytes after it may still hold the
  // tail of an earlier, longer password.
  size_t length = strnlen(g_client.password, kClientTextSize - 1);
  memcpy(buffer, g_client.password, length);
  buffer[length] = '\0';
  return 0;
}

}  // extern "C"
