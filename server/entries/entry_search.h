// The archive search fields of an entry (8058).
#pragma once

#include <cstddef>

// Each non-empty value replaces archTable, archField or archValue of the
// current entry (cut to 31 characters), without stamp, signature or
// history row. 0, or -1 with the reason in error (errorSize bytes).
int UpdateSearchData(const char *reference, const char *archTable, const char *archField,
                     const char *archValue, char *error, size_t errorSize);
