// The environment exports: listing, adding, describing and deleting
// environments and their applications at the login server, keeping the
// local store in step where a reply says what changed.
#include "client/cache/environments.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "client/api/request.h"
#include "client/api/text_fields.h"
#include "client/cache/names.h"
#include "client/include/zentrel.h"
#include "client/transport/client_state.h"
#include "client/transport/login_commands.h"

namespace {

constexpr int kMinDescriptionSize = 10;

// Adds every name of the line-feed separated list that is not in the store.
bool AddListedEnvironments(const char *list) {
  for (const char *at = list; at != nullptr && *at != '\0';) {
    const char *end = strchr(at, '\n');
    size_t length = end != nullptr ? size_t(end - at) : strlen(at);
    if (length > 0) {
      char *name = strndup(at, length);
      if (name == nullptr) return false;
      bool ok = FindEnvironment(name) != nullptr || AddEnvironmentRecord(name, 0) != nullptr;
      free(name);
      if (!ok) return false;
    }
    at = end != nullptr ? end + 1 : nullptr;
  }
  return true;
}

}  // namespace

extern "C" {

// Only the first list that arrives fills the store; later ones are copied
// out and add nothing.
int OrvixGetEnvNameList(char *buffer, int size) {
  if (buffer == nullptr || size < 1) return RefuseArguments();
  char *text = nullptr;
  int result = StatusTextRequest(kGetEnvNameListCmd, {}, &text);
  if (result != 0) return result;
  if (g_environments == nullptr && (!EnsureEnvironmentList() || !AddListedEnvironments(text))) {
    free(text);
    return SetLastErrorCode(OrvixErrInsufficientMemory, OrvixErrInsufficientMemory);
  }
  result = CopyText(text, buffer, size);
  free(text);
  return SetLastErrorCode(result, result);
}

int OrvixAddEnvironment(const char *name) {
  if (!IsValidObjectName(name)) return RefuseArguments();
  return StatusRequest(kAddEnvironmentCmd, {TextArg(name)});
}

int OrvixGetEnvDescription(const char *environment, char *buffer, int *size) {
  if (EmptyText(environment) || buffer == nullptr || size == nullptr || *size < kMinDescriptionSize)
    return RefuseArguments();
  return RequestTextSized(kGetEnvDescriptionCmd, {TextArg(environment)}, buffer, size,
                          SizedCopy{true, true, true});
}

int OrvixSetEnvDescription(const char *environment, const char *description) {
  if (EmptyText(environment) || description == nullptr) return RefuseArguments();
  return StatusRequest(kSetEnvDescriptionCmd, {TextArg(environment), TextArg(description)});
}

int OrvixAddApplicationToEnvironment(const char *environment, const char *application) {
  if (!IsValidObjectName(environment) || !IsValidObjectName(application)) return RefuseArguments();
  return StatusRequest(kAddApplicationToEnvironmentCmd,
                       {TextArg(environment), TextArg(application)});
}

int OrvixGetAppNameListForEnv(const char *environment, char *buffer, int size) {
  if (buffer == nullptr || size < 1) return RefuseArguments();
  return RequestText(kGetAppNameListForEnvCmd, {TextArg(environment)}, buffer, size);
}

// "MASTER" is never deleted; "Live" may go at the server but stays in the
// store (the store refuses it with 2).
int OrvixDeleteEnvironment(const char *environment) {
  if (EmptyText(environment) || CompareNoCase(environment, "MASTER") == 0) return RefuseArguments();
  int result = StatusRequest(kDeleteEnvironmentCmd, {TextArg(environment)});
  if (result != 0) return result;
  result = DeleteEnvironmentRecord(environment);
  return SetLastErrorCode(result, result);
}

int OrvixDeleteApplication(const char *environment, const char *application) {
  if (EmptyText(environment) || EmptyText(application)) return RefuseArguments();
  int result = StatusRequest(kDeleteApplicationCmd, {TextArg(environment), TextArg(application)});
  if (result != 0 || g_environments == nullptr) return result;
  result = DeleteApplicationRecord(FindEnvironment(environment), application);
  return SetLastErrorCode(result, result);
}

// The login server offers no copy: nothing is sent.
int OrvixCopyEnvironment(const char *source, const char *target) {
  int result =
      EmptyText(source) || EmptyText(target) ? OrvixErrInvalidParameter : OrvixErrNotImplemented;
  return SetLastErrorCode(result, result);
}

int OrvixCopyApplication(const char *a, const char *b, const char *c) {
  int result = EmptyText(a) || EmptyText(b) || EmptyText(c) ? OrvixErrInvalidParameter
                                                            : OrvixErrNotImplemented;
  return SetLastErrorCode(result, result);
}

}  // extern "C"
