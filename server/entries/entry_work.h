// The record one answer to an entry works on, from the request down through
// every auto-accept state answered within it. The caller owns it (on its
// stack); every step of the chain reads and writes the same one.
//
// auditUser points into the user list or at the caller's copy of its user:
// no entry operation reloads the users, so it stays valid while the work
// lasts; actionedBy is the caller's, valid while the request lasts.
#pragma once

#include "server/model/authentry.h"

struct AuthUser;

struct EntryWork {
  // The entry every step reads and writes: a find fills it in place, so
  // after a nested answer it holds the entry as the innermost one left it.
  AuthEntry entry = {};
  // Auto-accept answers running within this one.
  int nesting = 0;
  // Who audit records name: the caller, or the user an administrator
  // answered as; nullptr names nobody.
  const AuthUser *auditUser = nullptr;
  // The logon name of the request's user, whom every spool of the work
  // names as ActionedBy, also when an administrator answers as another
  // user; nullptr names nobody.
  const char *actionedBy = nullptr;
};
