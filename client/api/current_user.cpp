// The current-user and session exports: the logged-on user's fields,
// details, password, default environment and language; sessions by their
// SID text.
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "client/api/passwords.h"
#include "client/api/request.h"
#include "client/api/text_fields.h"
#include "client/include/zentrel.h"
#include "client/transport/client_state.h"
#include "client/transport/login_commands.h"
#include "common/checksum.h"

namespace {

// What 6629 is asked for: the three detail texts, or the guest flag.
constexpr uint32_t kCurUserDetails = 7;
constexpr uint32_t kCurUserIsGuest = 8;
// OrvixIsGuestUser asks only servers whose OrvixGetServerVer is above 3; at 3 or below it stores
// OrvixErrNotImplemented and returns -1.
constexpr uint32_t kGuestVersionAbove = 3;

// Smallest buffer sizes the getters below accept; a smaller size is refused before any request
// goes out.
constexpr int kMinNameSize = 10;
constexpr int kMinUserNameSize = 16;
constexpr int kMinSIDEnvironmentSize = 20;
// Room for the current session's SID text, which OrvixGetCurEnvironment fetches and passes on.
constexpr int kSIDTextSize = 64;

// Getters with a size pointer here write the length on success and 0 when
// no text came.
constexpr SizedCopy kLengthAndZero = {true, true, true};

// Text that EmptyText counts as empty hashes to 0, so a blank password still fills its u32 slot in
// the request.
uint32_t PasswordHashOf(const char *text) {
  return EmptyText(text) ? 0 : CalculateStringHash(text);
}

// Reads the three detail texts into the cache: 0 or the code.
int FetchDetails() {
  // Asks with kCurUserDetails; the status comes first, then the three texts in order.
  int result = SendRequest(kGetCurUserInfoCmd, {IntArg(kCurUserDetails)}, "C0 L D-1 L D-1 L D-1");
  if (result == 0) result = ReadStatus();
  if (result != 0) return result;
  // Slots start null, so after a failed read freeing all of them releases only the texts already
  // read.
  char *texts[kCurUserDetailCount] = {};
  for (char *&text : texts) {
    result = ReadText(&text);
    if (result != 0) {
      for (char *t : texts) free(t);
      return result;
    }
  }
  // The cache is replaced only after all three texts have arrived; a failed fetch leaves the old
  // texts in place.
  for (int i = 0; i < kCurUserDetailCount; ++i) {
    free(g_client.caches.details[i]);
    g_client.caches.details[i] = texts[i];
  }
  return 0;
}

}  // namespace

extern "C" {

int OrvixGetCurUserField(const char *field, char *buffer, int size) {
  // A null or empty field name, a null buffer or a size of 0 or less is refused without sending.
  if (EmptyText(field) || buffer == nullptr || size <= 0) return RefuseArguments();
  return RequestText(kGetCurUserFieldCmd, {TextArg(field)}, buffer, size);
}

int OrvixGetCurUserFieldEx(const char *a, const char *b, const char *field, char *buffer,
                           int size) {
  if (EmptyText(field) || buffer == nullptr || size <= 0) return RefuseArguments();
  return RequestText(kGetCurUserFieldExCmd, {TextArg(a), TextArg(b), TextArg(field)}, buffer, size);
}

int OrvixSetCurUserField(const char *field, const char *value) {
  if (EmptyText(field)) return RefuseArguments();
  // The cached user XML is dropped before sending, whatever the server then answers.
  FreeUserXMLCache();
  return StatusRequest(kSetCurUserFieldCmd, {TextArg(field), TextArg(value)});
}

// The details are asked for once and kept until the session caches are
// freed; the cache counts as present when its first text is.
int OrvixGetCurUserDetails(char *buffer1, int size1, char *buffer2, int size2, char *buffer3,
                           int size3) {
  // At least one buffer is needed and no size may be negative; a buffer that is null or has size 0
  // is skipped below.
  if ((buffer1 == nullptr && buffer2 == nullptr && buffer3 == nullptr) || size1 < 0 || size2 < 0 ||
      size3 < 0)
    return RefuseArguments();
  if (g_client.caches.details[0] == nullptr) {
    int result = FetchDetails();
    if (result != 0) return result;
  }
  char *buffers[kCurUserDetailCount] = {buffer1, buffer2, buffer3};
  int sizes[kCurUserDetailCount] = {size1, size2, size3};
  int result = 0;
  for (int i = 0; i < kCurUserDetailCount; ++i) {
    if (buffers[i] == nullptr || sizes[i] == 0) continue;
    // Every buffer is filled in turn; any copy CopyText reports as failing makes the result
    // OrvixErrBufferTooSmall, while the other buffers are still filled.
    if (CopyText(g_client.caches.details[i], buffers[i], sizes[i]) != 0)
      result = OrvixErrBufferTooSmall;
  }
  return SetLastErrorCode(result, result);
}

int OrvixIsGuestUser(void) {
  if (OrvixGetServerVer() <= kGuestVersionAbove)
    return SetLastErrorCode(OrvixErrNotImplemented, -1);
  int result = SendRequest(kGetCurUserInfoCmd, {IntArg(kCurUserIsGuest)}, "I I");
  if (result == 0) result = ReadStatus();
  // Failures store their code and return -1; on success the flag read from the reply is returned
  // and the stored code is 0.
  if (result != 0) return SetLastErrorCode(result, -1);
  uint32_t flag = 0;
  if (ReadInt(&flag) != 0) return SetLastErrorCode(OrvixErrComms, -1);
  return SetLastErrorCode(0, int(flag));
}

int OrvixSetCurUserPassword(const char *oldPassword, const char *newPassword) {
  // The rules are fetched first and the new password checked against them locally; only when it
  // passes is the cache dropped and the two hashes sent, never the texts.
  char rules[128];
  int size = int(sizeof rules);
  int result = OrvixGetPWRules(rules, &size);
  if (result != 0) return result;
  result = CheckPasswordPolicy(rules, newPassword);
  if (result != 0) return SetLastErrorCode(result, result);
  FreeUserXMLCache();
  return StatusRequest(kSetCurUserPasswordCmd,
                       {IntArg(PasswordHashOf(oldPassword)), IntArg(PasswordHashOf(newPassword))});
}

int OrvixGetCurUserDefaultEnvironment(char *buffer, int *size) {
  if (buffer == nullptr || size == nullptr || *size < kMinNameSize) return RefuseArguments();
  return RequestTextSized(kGetCurUserDefaultEnvironmentCmd, {}, buffer, size, kLengthAndZero);
}

int OrvixSetCurUserDefaultEnvironment(const char *environment) {
  FreeUserXMLCache();
  return StatusRequest(kSetCurUserDefaultEnvironmentCmd, {TextArg(environment)});
}

int OrvixGetCurUserLanguage(const char *application, char *buffer, int *size) {
  if (buffer == nullptr || size == nullptr || *size < kMinNameSize) return RefuseArguments();
  return RequestTextSized(kGetCurUserLanguageCmd, {TextArg(application)}, buffer, size,
                          kLengthAndZero);
}

int OrvixSetCurUserLanguage(const char *application, const char *language) {
  FreeUserXMLCache();
  return StatusRequest(kSetCurUserLanguageCmd, {TextArg(application), TextArg(language)});
}

int OrvixAddUserEnv(const char *user, const char *environment) {
  if (EmptyText(user) || EmptyText(environment)) return RefuseArguments();
  FreeUserXMLCache();
  return StatusRequest(kAddUserEnvCmd, {TextArg(user), TextArg(environment)});
}

int OrvixDeleteUserEnv(const char *user, const char *environment) {
  if (EmptyText(user) || EmptyText(environment)) return RefuseArguments();
  FreeUserXMLCache();
  return StatusRequest(kDeleteUserEnvCmd, {TextArg(user), TextArg(environment)});
}

// Ends another session; the reply carries nothing after its status.
int OrvixOtherLogoff(const char *sidText) {
  if (EmptyText(sidText)) return RefuseArguments();
  return SendRequest(kOtherLogoffCmd, {TextArg(sidText)}, "");
}

int GetUserNameFromSIDStr(const char *sidText, char *buffer, int size) {
  // sidText may be empty here but not null, unlike OrvixOtherLogoff; the buffer needs at least 16
  // bytes.
  if (sidText == nullptr || buffer == nullptr || size < kMinUserNameSize) return RefuseArguments();
  return RequestText(kGetUserNameFromSIDStrCmd, {TextArg(sidText)}, buffer, size);
}

int OrvixGetSIDEnvironment(const char *sidText, char *buffer, int *size) {
  // Unlike the others, a null sidText is passed on to the request.
  if (buffer == nullptr || size == nullptr || *size < kMinSIDEnvironmentSize)
    return RefuseArguments();
  return RequestTextSized(kGetSIDEnvironmentCmd, {TextArg(sidText)}, buffer, size, kLengthAndZero);
}

int OrvixGetCurEnvironment(char *buffer, int *size) {
  char sidText[kSIDTextSize];
  // The current environment is that of this session's SID: its text is read into a 64-byte buffer
  // and handed to OrvixGetSIDEnvironment, which checks buffer and size.
  int result = GetSIDStr(sidText, int(sizeof sidText));
  if (result != 0) return SetLastErrorCode(result, result);
  return OrvixGetSIDEnvironment(sidText, buffer, size);
}

// Sends the environment unchecked; unlike the other setters here it leaves the user XML cache
// alone.
int OrvixSetCurEnvironment(const char *environment) {
  return StatusRequest(kSetCurEnvironmentCmd, {TextArg(environment)});
}

}  // extern "C"
