// The flat auth files of older installations, in the home directory:
// auth.dat (current entries) and authhistory.dat (history).
//
// Layout, both files alike: offset 0 a u32 little-endian version word (1, 2
// or 3), then records of that version's AuthEntry size (2356, 4664, 4700)
// back to back, with no count and no checksum. Bytes at the end that do not
// fill a record are ignored.
//
// The converters raise both files one version and are run at start-up with
// -u. Each file is converted into "new_<name>" beside it, synced and renamed
// over the old file, so an interrupted conversion leaves either the old
// file or the new one, each whole. A record is raised by copying it into a
// zero-filled record of the new size. A record cut short at the end is
// left out, logged with its bytes, and the old file is kept beside the new
// one as "<name>.cut" so that those bytes are not lost.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

constexpr const char *kAuthFileName = "auth.dat";
constexpr const char *kAuthHistoryFileName = "authhistory.dat";
constexpr const char *kNewAuthFileName = "new_auth.dat";
constexpr const char *kNewAuthHistoryFileName = "new_authhistory.dat";
constexpr int kAuthFileVersionSize = 4;
// The old file of a conversion that left out a cut record stays beside the
// new one under this suffix ("auth.dat.cut"; ".cut.1" and on when taken).
constexpr const char *kCutFileSuffix = ".cut";
constexpr int kMaxCutCopies = 100;

// Results: 0 (also when auth.dat is missing, or already at a later version:
//   its history is then raised only when it is still at the old version);
//   -2 auth.dat cannot be opened; -3 its version word is unreadable or
//   not 1 to 3 (not 2 to 3 for the second);
//   -4 / -5 new_auth.dat cannot be created / its version not written;
//   -6 / -7 a record cannot be read / written; -8 it cannot be renamed
//   over auth.dat, or a file with a cut record cannot be kept beside it
//   (the converted data stay in new_auth.dat);
//   -2, then -9 to -14 the same for authhistory.dat, whose version must
//   be the old one exactly.
// Every message begins "ConvertAuth1To2:" or "ConvertAuth2To3:".
int ConvertAuth1To2(const char *homeDir);
int ConvertAuth2To3(const char *homeDir);

// Opens an auth file for reading: a regular file only, never blocking.
// nullptr (errno set) when missing or unusable.
FILE *OpenAuthFile(const std::string &path);
// Reads the version word: true with *version, false when short.
bool ReadAuthFileVersion(FILE *file, uint32_t *version);
