/*
 * Stores one process-wide pointer to the current request's user record; it is neither copied nor
 * freed here.
 */
#include "server/users/request_user.h"

namespace {
AuthUser *g_requestUser = nullptr;
}  // namespace

AuthUser *GetCurrentRequestUser() { return g_requestUser; }

void SetCurrentRequestUser(AuthUser *user) { g_requestUser = user; }
