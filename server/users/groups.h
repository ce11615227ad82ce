// Groups of users, read from table AUTHGROUPS: one AuthGroup per run of rows
// with the same group name (without regard to case), in row order. A
// recipient written "\name" names a group. The member texts belong to the
// rows, which stay allocated while the groups exist.
#pragma once

struct AuthGroupRow;

struct AuthGroup {
  const char *name;
  int memberCount;
  const char **members;
};

// Reads AUTHGROUPS through the store and builds the groups: the row count
// (0 or the reader's negative code when there are none), or -1 when memory
// cannot be had.
int ReadAuthGroups();
// Builds the groups over rows ordered by group name (the rows stay the
// caller's and must outlive the groups).
int BuildAuthGroups(const AuthGroupRow *rows, int count);
void FreeAuthGroups();
int GetAuthGroupCount();

AuthGroup *FindAuthGroup(const char *name);
AuthGroup *GetGroupOfRecipient(const char *recipient);
int IsGroupMember(const char *address, const char *recipient);
