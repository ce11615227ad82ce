// CompressedAuthEntry: the packed form of the current-entries lists (8038,
// 8064). Every AuthEntry field in record order without padding: each text
// as its characters and one NUL, each integer as 4 bytes little-endian;
// the packed records follow one another directly.
//
//   routeName, routeVersion u32, stateNumber u32, reference, entryTime u32,
//   status u32, numRemindersSent u32, archTable, archField, archValue,
//   docRef, other, changeNeeded u32, comment, user1 .. user8, username,
//   action u32
#pragma once

#include <cstddef>
#include <cstdint>

struct AuthEntry;

// Seven integers and seventeen texts: a record whose texts are all empty.
constexpr int kCompressedEntryMinSize = 7 * 4 + 17;

// Packs n records in place, front to back, into the start of the array:
// each packed record begins where the previous one ended, which never lies
// behind the record it is read from. A text without a NUL inside its field
// is cut to the field's width less one. Gives the packed length, 0 for
// n = 0, -1 for no array or a negative n. The records are spent.
int64_t CompressAuthEntries(AuthEntry *entries, int n);

// Reads the packed record at `from`, of which `available` bytes may be
// read, into *into (zero-filled first): the bytes it took, or 0 when the
// record is cut short or a text is longer than its field allows.
size_t UnpackAuthEntry(const unsigned char *from, size_t available, AuthEntry *into);
