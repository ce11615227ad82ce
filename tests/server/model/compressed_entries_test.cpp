// The packed list of current entries: golden bytes typed from the packed
// layout, records packed front to back in their own array, texts that fill
// their field without a NUL.
#include "server/model/compressed_entries.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/model/authentry.h"
#include "tests/server/handlers/entry_layout.h"

namespace {

// Packing writes into the array's own storage, so the first length bytes of that storage are the
// result.
std::string Bytes(const std::vector<AuthEntry> &array, int64_t length) {
  return std::string(reinterpret_cast<const char *>(array.data()), static_cast<size_t>(length));
}

// Copies at most N bytes, so a text of N or more characters fills the field with no NUL, which the
// tests rely on.
template <size_t N>
void Fill(char (&field)[N], const std::string &text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), text.size() < N ? text.size() : N);
}

// Seven 4-byte numbers give 28 bytes and seventeen empty texts one NUL each, 45 in all.
TEST(CompressAuthEntries, AnEmptyRecordIsSevenWordsAndSeventeenNuls) {
  std::vector<AuthEntry> array(1);
  std::memset(array.data(), 0, sizeof(AuthEntry));
  int64_t length = CompressAuthEntries(array.data(), 1);
  ASSERT_EQ(length, 45);
  EXPECT_EQ(Bytes(array, length), std::string(45, '\0'));
}

TEST(CompressAuthEntries, OneRecordByteForByte) {
  std::vector<AuthEntry> array(1);
  AuthEntry &e = array[0];
  std::memset(&e, 0, sizeof e);
  Fill(e.routeName, "R");
  e.routeVersion = 2;
  e.stateNumber = 4097;
  Fill(e.reference, "A1");
  e.entryTime = 0x65000000u;
  e.status = 0x10000;
  e.numRemindersSent = 3;
  Fill(e.archTable, "T");
  Fill(e.archValue, "V");
  Fill(e.other, "o");
  e.changeNeeded = 1;
  Fill(e.user1, "u");
  Fill(e.user8, "8");
  Fill(e.username, "bob");
  e.action = 6;
  // Fields in record order: each text as its characters plus one NUL, each number as four
  // little-endian bytes, so 4097 is 01 10 00 00 and 0x65000000 is 00 00 00 65; the six NULs are
  // user2 to user7.
  const std::string golden =
      std::string("R\0", 2) + std::string("\x02\0\0\0", 4) + std::string("\x01\x10\0\0", 4) +
      std::string("A1\0", 3) + std::string("\0\0\0\x65", 4) + std::string("\0\0\x01\0", 4) +
      std::string("\x03\0\0\0", 4) + std::string("T\0", 2) + std::string("\0", 1) +
      std::string("V\0", 2) + std::string("\0", 1) + std::string("o\0", 2) +
      std::string("\x01\0\0\0", 4) + std::string("\0", 1) + std::string("u\0", 2) +
      std::string(6, '\0') + std::string("8\0", 2) + std::string("bob\0", 4) +
      std::string("\x06\0\0\0", 4);
  int64_t length = CompressAuthEntries(array.data(), 1);
  ASSERT_EQ(length, static_cast<int64_t>(golden.size()));
  EXPECT_EQ(Bytes(array, length), golden);
}

// Records of different sizes, among them texts that fill their whole field:
// each is cut to the field's width less one, and every record starts where
// the one before it ended.
TEST(CompressAuthEntries, RecordsFollowOneAnotherAndFullFieldsAreCut) {
  const int n = 4;
  std::vector<AuthEntry> array(n);
  std::string expected;
  for (int i = 0; i < n; i++) {
    AuthEntry &e = array[static_cast<size_t>(i)];
    std::memset(&e, 0, sizeof e);
    TestEntry t;
    t.routeName = i % 2 ? "Purchase" : std::string(32, 'N');
    t.routeVersion = static_cast<uint32_t>(i);
    t.stateNumber = 1024;
    t.reference = "REF" + std::to_string(i);
    t.entryTime = 1700000000u + static_cast<uint32_t>(i);
    t.status = 0xFFFFFFFFu;
    // Record 2 fills all 2048 bytes of other and record 3 all 256 of user8, beside routeName on
    // even records and comment and username on every record.
    t.other = std::string(i == 2 ? 2048 : 10 * i, 'o');
    t.comment = std::string(256, 'c');
    t.user[7] = std::string(i == 3 ? 256 : 0, '8');
    t.username = std::string(32, 'u');
    t.action = 12;
    Fill(e.routeName, t.routeName);
    e.routeVersion = static_cast<int32_t>(t.routeVersion);
    e.stateNumber = static_cast<int32_t>(t.stateNumber);
    Fill(e.reference, t.reference);
    e.entryTime = t.entryTime;
    e.status = -1;
    Fill(e.other, t.other);
    Fill(e.comment, t.comment);
    Fill(e.user8, t.user[7]);
    Fill(e.username, t.username);
    e.action = static_cast<int32_t>(t.action);
    // What the client reads: every text at most one less than its field.
    t.routeName.resize(std::min<size_t>(t.routeName.size(), 31));
    t.other.resize(std::min<size_t>(t.other.size(), 2047));
    t.comment.resize(255);
    t.user[7].resize(std::min<size_t>(t.user[7].size(), 255));
    t.username.resize(31);
    expected += PackedBytes(t);
  }
  // Packing writes over the array from its start, one record after another, and returns the total
  // byte count.
  int64_t length = CompressAuthEntries(array.data(), n);
  ASSERT_EQ(length, static_cast<int64_t>(expected.size()));
  EXPECT_EQ(Bytes(array, length), expected);
}

TEST(CompressAuthEntries, NoArrayOrNoRecords) {
  // A null array is refused even with no records, as is a negative count; a count of 0 gives
  // length 0 and leaves the record's bytes untouched.
  EXPECT_EQ(CompressAuthEntries(nullptr, 1), -1);
  EXPECT_EQ(CompressAuthEntries(nullptr, 0), -1);
  AuthEntry e;
  std::memset(&e, 0x5A, sizeof e);
  EXPECT_EQ(CompressAuthEntries(&e, -1), -1);
  EXPECT_EQ(CompressAuthEntries(&e, 0), 0);
  EXPECT_EQ(e.routeName[0], 0x5A) << "nothing written";
}

}  // namespace
