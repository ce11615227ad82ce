/*
 * Keeps the process-wide list of environments, each holding a growable array of application
 * records. Environments stay in insertion order and are found by a linear search. Applications are
 * kept sorted by name ignoring case, which FindApplication's binary search needs and
 * AddApplicationRecord restores after each add. Both arrays grow in steps of five with the new
 * slots zeroed, and deletions shift the later records down and zero the freed last slot.
 */
#include "client/cache/environments.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "client/cache/names.h"
#include "client/cache/param_node.h"
#include "client/include/zentrel.h"
#include "common/logline.h"

// Null until the first environment is added; EnsureEnvironmentList allocates it zeroed.
EnvironmentList *g_environments = nullptr;

namespace {

constexpr int kRecordStep = 5;

void FreeEnvironmentContents(EnvironmentRecord *env) {
  for (int i = 0; i < env->appCount; ++i) FreeApplicationRecord(&env->apps[i], false);
  free(env->apps);
  free(env->name);
}

}  // namespace

bool EnsureEnvironmentList() {
  if (g_environments != nullptr) return true;
  // calloc gives a zero count, a zero capacity and a null records pointer, which the first add
  // then grows.
  g_environments = static_cast<EnvironmentList *>(calloc(1, sizeof(EnvironmentList)));
  return g_environments != nullptr;
}

EnvironmentRecord *FindEnvironment(const char *name) {
  if (name == nullptr || name[0] == '\0' || g_environments == nullptr) return nullptr;
  for (int i = 0; i < g_environments->count; ++i)
    if (CompareNoCase(g_environments->records[i].name, name) == 0)
      return &g_environments->records[i];
  return nullptr;
}

ApplicationRecord *FindApplication(EnvironmentRecord *environment, const char *name) {
  if (environment == nullptr || name == nullptr) return nullptr;
  int low = 0;
  int high = environment->appCount - 1;
  while (low <= high) {
    int mid = low + (high - low) / 2;
    int d = CompareNoCase(environment->apps[mid].name, name);
    if (d == 0) return &environment->apps[mid];
    if (d < 0)
      low = mid + 1;
    else
      high = mid - 1;
  }
  return nullptr;
}

EnvironmentRecord *AddEnvironmentRecord(const char *name, uint32_t uid) {
  if (name == nullptr || !EnsureEnvironmentList()) return nullptr;
  // Names are unique ignoring case; a duplicate is logged and refused.
  if (FindEnvironment(name) != nullptr) {
    WriteLogMessage(0, "Cannot create environment >%s< as it already exists", name);
    return nullptr;
  }
  EnvironmentList *list = g_environments;
  if (list->count >= list->capacity) {
    // From a capacity of 5 holding 5 records, the array grows to 10 and slots 5 to 9 are zeroed.
    int capacity = list->capacity + kRecordStep;
    size_t bytes = size_t(capacity) * sizeof(EnvironmentRecord);
    auto *grown = static_cast<EnvironmentRecord *>(realloc(list->records, bytes));
    // When realloc fails, the old array is kept unchanged.
    if (grown == nullptr) {
      if (list->records == nullptr)
        WriteLogMessage(1, "Unable to create environment array of %d bytes", int(bytes));
      else
        WriteLogMessage(1, "Unable to resize environment array to %d bytes", int(bytes));
      return nullptr;
    }
    memset(grown + list->capacity, 0, size_t(kRecordStep) * sizeof(EnvironmentRecord));
    list->records = grown;
    list->capacity = capacity;
  }
  EnvironmentRecord *env = &list->records[list->count];
  env->name = strdup(name);
  // A failed name copy leaves the count as it was, so the next add reuses the slot.
  if (env->name == nullptr) {
    WriteLogMessage(0, "Unable to assign name to environment");
    return nullptr;
  }
  env->uid = uid;
  env->kind = kNodeKindEnvironment;
  ++list->count;
  return env;
}

ApplicationRecord *AddApplicationRecord(EnvironmentRecord *environment, const char *name) {
  if (environment == nullptr || name == nullptr || name[0] == '\0') return nullptr;
  if (FindApplication(environment, name) != nullptr) {
    WriteLogMessage(0, "Cannot add application >%s< to environment >%s< as it already exists", name,
                    environment->name ? environment->name : "");
    return nullptr;
  }
  if (environment->appCount >= environment->appCapacity) {
    int capacity = environment->appCapacity + kRecordStep;
    size_t bytes = size_t(capacity) * sizeof(ApplicationRecord);
    auto *grown = static_cast<ApplicationRecord *>(realloc(environment->apps, bytes));
    if (grown == nullptr) {
      if (environment->apps == nullptr)
        WriteLogMessage(1, "Unable to create application array of %d bytes", int(bytes));
      else
        WriteLogMessage(1, "Unable to resize application array to %d bytes", int(bytes));
      return nullptr;
    }
    memset(grown + environment->appCapacity, 0, size_t(kRecordStep) * sizeof(ApplicationRecord));
    environment->apps = grown;
    environment->appCapacity = capacity;
  }
  ApplicationRecord *app = &environment->apps[environment->appCount];
  app->name = strdup(name);
  if (app->name == nullptr) return nullptr;
  ++environment->appCount;
  // The sort moves the new record from the end to its place by name, so it is looked up again
  // rather than returned from the slot.
  std::stable_sort(environment->apps, environment->apps + environment->appCount,
                   [](const ApplicationRecord &a, const ApplicationRecord &b) {
                     return CompareNoCase(a.name, b.name) < 0;
                   });
  return FindApplication(environment, name);
}

// With release the record itself is also freed; otherwise it is zeroed in place, as an array slot
// must be.
void FreeApplicationRecord(ApplicationRecord *app, bool release) {
  if (app == nullptr) return;
  FreeParamTree(app->configRoot);
  FreeParamTree(app->permRoot);
  free(app->name);
  if (release)
    free(app);
  else
    memset(app, 0, sizeof *app);
}

int DeleteApplicationRecord(EnvironmentRecord *environment, const char *name) {
  if (environment == nullptr || name == nullptr) return OrvixErrInvalidParameter;
  for (int i = 0; i < environment->appCount; ++i) {
    if (CompareNoCase(environment->apps[i].name, name) != 0) continue;
    FreeApplicationRecord(&environment->apps[i], false);
    // Shifting rather than swapping keeps the applications sorted for FindApplication.
    memmove(&environment->apps[i], &environment->apps[i + 1],
            size_t(environment->appCount - i - 1) * sizeof(ApplicationRecord));
    --environment->appCount;
    // The vacated last slot is zeroed so a later add finds clean fields.
    memset(&environment->apps[environment->appCount], 0, sizeof(ApplicationRecord));
    return 0;
  }
  return OrvixErrApplicationNotFound;
}

int DeleteEnvironmentRecord(const char *name) {
  // The environment named "Live" can never be deleted.
  if (name == nullptr || name[0] == '\0' || CompareNoCase(name, "Live") == 0)
    return OrvixErrInvalidParameter;
  // With no list yet there is nothing to delete, which counts as success.
  if (g_environments == nullptr) return 0;
  EnvironmentRecord *env = FindEnvironment(name);
  if (env == nullptr) return OrvixErrEnvironmentNotFound;
  FreeEnvironmentContents(env);
  // The index comes from the record's place in the array and gives the number of later records to
  // shift.
  int index = int(env - g_environments->records);
  memmove(env, env + 1, size_t(g_environments->count - index - 1) * sizeof(EnvironmentRecord));
  --g_environments->count;
  memset(&g_environments->records[g_environments->count], 0, sizeof(EnvironmentRecord));
  return 0;
}
