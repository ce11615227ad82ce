// The client stand-in's reading of the entry layouts, written from the
// protocol's own description, independent of the product code:
//
// The 4700-byte entry image (texts NUL-terminated inside their fields,
// integers little-endian):
//   routeName@0[32] routeVersion@32 stateNumber@36 reference@40[32]
//   entryTime@72 status@76 numRemindersSent@80 archTable@84[32]
//   archField@116[32] archValue@148[32] docRef@180[128] other@308[2048]
//   changeNeeded@2356 comment@2360[256] user1@2616[256] .. user8@4408[256]
//   username@4664[32] action@4696
//
// The packed entry: the same fields in the same order, each text as its
// characters and one NUL, each integer 4 bytes; records back to back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace authclient {

constexpr size_t kEntryImageSize = 4700;

struct Entry {
  std::string routeName;
  int32_t routeVersion = 0;
  int32_t stateNumber = 0;
  std::string reference;
  uint32_t entryTime = 0;
  int32_t status = 0;
  int32_t numRemindersSent = 0;
  std::string archTable, archField, archValue, docRef, other;
  int32_t changeNeeded = 0;
  std::string comment;
  std::string user[8];
  std::string username;
  int32_t action = 0;
};

// One image of kEntryImageSize bytes.
Entry DecodeEntryImage(const unsigned char *image);
// The image of an entry: every field at its offset, each text cut to its
// field less one and NUL-padded.
std::string EncodeEntryImage(const Entry &entry);
// n packed records that fill the bytes exactly; false (with what went
// wrong in *error) for a record cut short or bytes left over.
bool DecodePackedEntries(const std::string &bytes, uint32_t n, std::vector<Entry> *entries,
                         std::string *error);

// The word of an action value; "Unknown" outside 1 to 12.
const char *ActionWord(int32_t action);

// XORs the bytes with the scrambler's keystream of the seed (47 for grid
// and other data); the same call undoes it.
void Scramble(std::string *bytes, uint32_t seed);

}  // namespace authclient
