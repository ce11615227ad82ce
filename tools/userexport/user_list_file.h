// Output side of the XML user lists.
//
// A list is written to a temporary file beside its final name, created
// exclusively (never through a link) and mode 0600 since it holds password
// hashes, synced, and renamed into place only when every byte reached the
// disk: a failed write never leaves a truncated list.
#pragma once

#include <cstdio>
#include <string>

struct UserListFile {
  FILE *stream = nullptr;
  std::string fileName;
  std::string tempPath;
};

// 0, or -1 (errno set, nothing logged) when the list could not replace what
// holds its name now (a folder, a file that may not be written) or the
// temporary file cannot be created; nothing is created then.
int OpenUserList(UserListFile *list, const char *fileName);

// Writes text as a text-mode stream does: every LF goes out as CR LF.
void WriteUserListText(UserListFile *list, const char *text);
void WriteUserListText(UserListFile *list, const std::string &text);

// Flushes, closes and renames the list into place: 0, or 1 after logging
// "Error writing file %s" (the temporary file is removed).
int CloseUserList(UserListFile *list);

// Appends a name for an element's text: '&', '<' and '>' become "&#%03u;" so
// that a name cannot end its element; every other byte is copied.
void AppendEscapedName(std::string *out, const char *name);
