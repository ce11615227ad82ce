// The state map of older installations: one record per route state naming
// its recipient and the next state for accept, reject and query. It is kept
// in "<home>statemap.dat", served and replaced by clients, and converted
// into routes and rules by an upgrade.
//
// statemap.dat: u32 version (1), u32 count, then count records of 356 bytes.
// A record (little-endian), stored and sent as it stands:
//
//   offset size
//   0      32   routeName, NUL-terminated inside the field
//   32     4    routeVersion (1-based)
//   36     4    stateNumber (1-based)
//   40     32   not interpreted, kept as received
//   72     128  recipient: a user, "\" and a group, an e-mail address or
//               "##AUTOACCEPT##", NUL-terminated inside the field
//   200    4    acceptNext: next state for response 1
//   204    4    rejectNext: next state for response 2
//   208    4    queryNext: next state for response 3
//   212    144  not interpreted, kept as received
//
// A next-state code of 4096 or more means "query state code - 4096".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kStateMapVersion = 1;
constexpr int kStateMapHeaderSize = 8;
constexpr int kStateMapEntrySize = 356;
constexpr const char *kStateMapFileName = "statemap.dat";
// The most records a client may send or a file may hold: far more states
// than any installation has, and a bound on what a request may allocate.
constexpr uint32_t kStateMapMaxEntries = 100000;

namespace StateMapOffset {
constexpr int routeName = 0;
constexpr int routeVersion = 32;
constexpr int stateNumber = 36;
constexpr int reserved1 = 40;
constexpr int recipient = 72;
constexpr int acceptNext = 200;
constexpr int rejectNext = 204;
constexpr int queryNext = 208;
constexpr int reserved2 = 212;
}  // namespace StateMapOffset

struct StateMapEntry {
  char routeName[32];  // the bytes as stored; read through StateMapRouteName
  int32_t routeVersion;
  int32_t stateNumber;
  unsigned char reserved1[32];
  char recipient[128];  // the bytes as stored; read through StateMapRecipient
  int32_t acceptNext;
  int32_t rejectNext;
  int32_t queryNext;
  unsigned char reserved2[144];
};
static_assert(StateMapOffset::reserved2 + sizeof(StateMapEntry::reserved2) == kStateMapEntrySize,
              "a state map record is 356 bytes");

void EncodeStateMapEntry(const StateMapEntry &entry, unsigned char *image);
void DecodeStateMapEntry(const unsigned char *image, StateMapEntry *entry);
// The texts, bounded by their fields: at most 31 and 127 characters, also
// when a record holds no NUL.
std::string StateMapRouteName(const StateMapEntry &entry);
std::string StateMapRecipient(const StateMapEntry &entry);

// "<home>statemap.dat" for the home of the rules options.
std::string GetStateMapFileName(void);

// Reads a state map file: its count (above 0) with the records, or:
//   0 no file, or an empty map;
//   -1 a short header, or version 0; -2 a version of 2 or more;
//   -3 no memory; -4 a record could not be read (also a count that the
//   file's bytes cannot hold, or above kStateMapMaxEntries).
int ReadStateMapFile(const std::string &path, std::vector<StateMapEntry> *entries);
// Drops the cache and loads statemap.dat into it: 0 (also without a file),
// or the negative count of the failed read.
int LoadStateMapCache(void);
// Writes the records to statemap.dat (beside it and renamed into place)
// and makes them the cache; an empty map leaves no cache. 0, or -1 when it
// could not be written: the file and the cache then stay as they were.
int WriteStateMapFile(std::vector<StateMapEntry> entries);

// The cache, or nullptr when there is no map.
const std::vector<StateMapEntry> *GetStateMapCache(void);
std::vector<StateMapEntry> *GetMutableStateMapCache(void);
void FreeStateMapCache(void);
