// The one current entry a request names, for the handlers that read or
// change it.
#pragma once

struct AuthEntry;

// Reads the current entry of reference into *into: into, or nullptr.
// *searchFailed (when given) is set when the database could not be
// searched, and cleared when there is simply no such entry.
AuthEntry *FindCurrentEntry(const char *reference, AuthEntry *into, int *searchFailed = nullptr);
