/*
 * Packs arrays of AuthEntry records into a variable-length form and reads one packed record back.
 * A single table, kPackedFields, gives each field's offset and width in record order. PackRecord
 * and UnpackAuthEntry both walk that table, so the table alone fixes the packed format. The
 * static_asserts tie its length and its mix of integers and texts to kCompressedEntryMinSize.
 * CompressAuthEntries packs every record in turn into the front of the same array, overwriting the
 * originals.
 */
#include "server/model/compressed_entries.h"

#include <cstddef>
#include <cstring>

#include "common/byteorder.h"
#include "server/model/authentry.h"

namespace {

// The fields in record order: offset in the in-memory record and width;
// width 0 marks a 32-bit integer.
struct PackedField {
  size_t offset;
  size_t width;
};

// The order of these entries is the packed order; moving one changes the format for packing and
// unpacking alike.
constexpr PackedField kPackedFields[] = {
    {offsetof(AuthEntry, routeName), sizeof(AuthEntry::routeName)},
    {offsetof(AuthEntry, routeVersion), 0},
    {offsetof(AuthEntry, stateNumber), 0},
    {offsetof(AuthEntry, reference), sizeof(AuthEntry::reference)},
    {offsetof(AuthEntry, entryTime), 0},
    {offsetof(AuthEntry, status), 0},
    {offsetof(AuthEntry, numRemindersSent), 0},
    {offsetof(AuthEntry, archTable), sizeof(AuthEntry::archTable)},
    {offsetof(AuthEntry, archField), sizeof(AuthEntry::archField)},
    {offsetof(AuthEntry, archValue), sizeof(AuthEntry::archValue)},
    {offsetof(AuthEntry, docRef), sizeof(AuthEntry::docRef)},
    {offsetof(AuthEntry, other), sizeof(AuthEntry::other)},
    {offsetof(AuthEntry, changeNeeded), 0},
    {offsetof(AuthEntry, comment), sizeof(AuthEntry::comment)},
    {offsetof(AuthEntry, user1), sizeof(AuthEntry::user1)},
    {offsetof(AuthEntry, user2), sizeof(AuthEntry::user2)},
    {offsetof(AuthEntry, user3), sizeof(AuthEntry::user3)},
    {offsetof(AuthEntry, user4), sizeof(AuthEntry::user4)},
    {offsetof(AuthEntry, user5), sizeof(AuthEntry::user5)},
    {offsetof(AuthEntry, user6), sizeof(AuthEntry::user6)},
    {offsetof(AuthEntry, user7), sizeof(AuthEntry::user7)},
    {offsetof(AuthEntry, user8), sizeof(AuthEntry::user8)},
    {offsetof(AuthEntry, username), sizeof(AuthEntry::username)},
    {offsetof(AuthEntry, action), 0},
};

// Counts the width-0 entries at compile time; with seven integers the assert below checks 7 * 4 +
// 17 = 45 against kCompressedEntryMinSize.
constexpr int CountIntegers() {
  int n = 0;
  for (const PackedField &f : kPackedFields) n += f.width == 0 ? 1 : 0;
  return n;
}
static_assert(sizeof kPackedFields / sizeof kPackedFields[0] == 24, "every AuthEntry field");
static_assert(CountIntegers() * 4 + (24 - CountIntegers()) == kCompressedEntryMinSize,
              "seven integers and seventeen texts");

// Packs the record at `from` to `to` (to <= from): the packed length.
// Every field is read before anything at or after it is written, so the
// two may overlap.
size_t PackRecord(unsigned char *to, const unsigned char *from) {
  unsigned char *out = to;
  for (const PackedField &f : kPackedFields) {
    const unsigned char *field = from + f.offset;
    if (f.width == 0) {
      uint32_t value;
      // memcpy reads the integer from any byte position without an alignment requirement; PutLE32
      // then writes it little-endian whatever the host order.
      std::memcpy(&value, field, sizeof value);
      PutLE32(out, value);
      out += 4;
    } else {
      // The length is bounded by width - 1, so a 32-byte field with no NUL packs as 31 characters;
      // "ABC" packs as 4 bytes: A, B, C and a NUL.
      size_t length = strnlen(reinterpret_cast<const char *>(field), f.width - 1);
      // memmove, not memcpy, because out may overlap the bytes still being read when packing in
      // place.
      std::memmove(out, field, length);
      out[length] = '\0';
      out += length + 1;
    }
  }
  // The bytes written; a record whose texts are all empty gives the 45-byte minimum.
  return static_cast<size_t>(out - to);
}

}  // namespace

int64_t CompressAuthEntries(AuthEntry *entries, int n) {
  // n == 0 skips the loop and gives 0.
  if (entries == nullptr || n < 0) return -1;
  unsigned char *base = reinterpret_cast<unsigned char *>(entries);
  size_t packed = 0;
  for (int i = 0; i < n; i++)
    packed += PackRecord(base + packed, base + static_cast<size_t>(i) * sizeof(AuthEntry));
  return static_cast<int64_t>(packed);
}

size_t UnpackAuthEntry(const unsigned char *from, size_t available, AuthEntry *into) {
  // Because the record is zeroed first, each text copied below is NUL-terminated: only length
  // bytes are copied and length is less than the width.
  std::memset(into, 0, sizeof *into);
  unsigned char *base = reinterpret_cast<unsigned char *>(into);
  size_t at = 0;
  for (const PackedField &f : kPackedFields) {
    unsigned char *field = base + f.offset;
    if (f.width == 0) {
      // at never exceeds available, since each step advances only past bytes already checked to be
      // there, so this subtraction cannot wrap.
      if (available - at < 4) return 0;
      uint32_t value = GetLE32(from + at);
      std::memcpy(field, &value, sizeof value);
      at += 4;
    } else {
      // The search covers only the remaining bytes, so a record cut short without a NUL gives 0
      // instead of reading past the buffer.
      const void *nul = std::memchr(from + at, '\0', available - at);
      if (nul == nullptr) return 0;
      size_t length = static_cast<size_t>(static_cast<const unsigned char *>(nul) - (from + at));
      // A text needs its width to hold its characters and a NUL; a 32-character reference is
      // refused, a 31-character one accepted.
      if (length >= f.width) return 0;
      std::memcpy(field, from + at, length);
      at += length + 1;
    }
  }
  // The bytes consumed, so the caller can step to the next packed record.
  return at;
}
