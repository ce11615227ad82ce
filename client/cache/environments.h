// The local store of environments and their applications.
#pragma once

#include <cstdint>

#include "client/cache/records.h"

extern EnvironmentList *g_environments;

// Creates the list (zero-filled) when it does not exist: false without memory.
bool EnsureEnvironmentList();
EnvironmentRecord *FindEnvironment(const char *name);
ApplicationRecord *FindApplication(EnvironmentRecord *environment, const char *name);
EnvironmentRecord *AddEnvironmentRecord(const char *name, uint32_t uid);
ApplicationRecord *AddApplicationRecord(EnvironmentRecord *environment, const char *name);
int DeleteApplicationRecord(EnvironmentRecord *environment, const char *name);
int DeleteEnvironmentRecord(const char *name);
// Both trees wholly, then the name; release frees the record itself too.
void FreeApplicationRecord(ApplicationRecord *app, bool release);
