// Golden images of the entry record and its older file versions, written
// from the record's table of offsets (numbers typed in here, not taken from
// the code under test).
#include "server/model/authentry.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/store/authgrouprow.h"

namespace {

using Bytes = std::vector<unsigned char>;

void Put(Bytes &b, size_t offset, const std::string &text) {
  std::memcpy(b.data() + offset, text.data(), text.size());
}

void PutLE(Bytes &b, size_t offset, uint32_t v) {
  b[offset] = v & 0xFF;
  b[offset + 1] = (v >> 8) & 0xFF;
  b[offset + 2] = (v >> 16) & 0xFF;
  b[offset + 3] = (v >> 24) & 0xFF;
}

template <size_t N>
void Set(char (&field)[N], const std::string &text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), text.size());
}

// An entry with every field set; the reference at its full 31 characters,
// texts with 8-bit (Windows-1252) bytes.
AuthEntry SampleEntry() {
  AuthEntry e;
  std::memset(&e, 0, sizeof e);
  Set(e.routeName, "Invoices\xE9");
  e.routeVersion = 0x01020304;
  e.stateNumber = 4096 + 2;
  Set(e.reference, std::string(31, 'R'));
  e.entryTime = 0xF0E0D0C0u;
  e.status = static_cast<int32_t>(0x80010000u);
  e.numRemindersSent = 3;
  Set(e.archTable, "T");
  Set(e.archField, "F");
  Set(e.archValue, "V");
  Set(e.docRef, "doc\x80ref");
  Set(e.other, std::string(2047, 'o'));
  e.changeNeeded = 1;
  Set(e.comment, "c");
  Set(e.user1, "u1");
  Set(e.user8, std::string(255, '8'));
  Set(e.username, "bob");
  e.action = -5;
  return e;
}

Bytes SampleImage() {
  Bytes b(4700, 0);
  Put(b, 0, "Invoices\xE9");
  PutLE(b, 32, 0x01020304);
  PutLE(b, 36, 4098);
  Put(b, 40, std::string(31, 'R'));
  PutLE(b, 72, 0xF0E0D0C0u);
  PutLE(b, 76, 0x80010000u);
  PutLE(b, 80, 3);
  Put(b, 84, "T");
  Put(b, 116, "F");
  Put(b, 148, "V");
  Put(b, 180, "doc\x80ref");
  Put(b, 308, std::string(2047, 'o'));
  PutLE(b, 2356, 1);
  Put(b, 2360, "c");
  Put(b, 2616, "u1");
  Put(b, 4408, std::string(255, '8'));
  Put(b, 4664, "bob");
  PutLE(b, 4696, 0xFFFFFFFBu);
  return b;
}

TEST(AuthEntryImage, EncodesEveryFieldAtItsOffset) {
  AuthEntry e = SampleEntry();
  Bytes image(4700, 0xAA);
  EncodeAuthEntry(&e, image.data());
  EXPECT_EQ(image, SampleImage());
}

TEST(AuthEntryImage, DecodesTheGoldenImage) {
  Bytes golden = SampleImage();
  AuthEntry e;
  std::memset(&e, 0x55, sizeof e);
  DecodeAuthEntry(golden.data(), &e);
  AuthEntry expected = SampleEntry();
  EXPECT_EQ(0, std::memcmp(&e, &expected, sizeof e));
}

TEST(AuthEntryImage, UnterminatedAndOverlongTextsStayInTheirFields) {
  // A client image whose texts fill their fields with no NUL.
  Bytes image(4700, 'x');
  AuthEntry e;
  DecodeAuthEntry(image.data(), &e);
  EXPECT_EQ(std::string(e.reference), std::string(31, 'x'));
  EXPECT_EQ(std::string(e.other), std::string(2047, 'x'));
  EXPECT_EQ(std::string(e.username), std::string(31, 'x'));

  // A record whose texts run into the next field is written cut.
  AuthEntry wide;
  std::memset(&wide, 'y', sizeof wide);
  wide.routeVersion = 0;
  Bytes out(4700, 0);
  EncodeAuthEntry(&wide, out.data());
  EXPECT_EQ(out[30], 'y');
  EXPECT_EQ(out[31], 0);    // last byte of routeName
  EXPECT_EQ(out[71], 0);    // last byte of reference
  EXPECT_EQ(out[2355], 0);  // last byte of other
  EXPECT_EQ(out[4695], 0);  // last byte of username
}

TEST(AuthEntryRecordSize, SizesAndUnknownVersions) {
  EXPECT_EQ(AuthEntryRecordSize(1), 2356);
  EXPECT_EQ(AuthEntryRecordSize(2), 4664);
  EXPECT_EQ(AuthEntryRecordSize(3), 4700);
  EXPECT_EQ(AuthEntryRecordSize(4), 0);
  EXPECT_EQ(AuthEntryRecordSize(0), 0);
}

TEST(EntryActionWords, KnownAndUnknown) {
  const struct {
    int32_t action;
    const char *word;
  } cases[] = {{0, "Unknown"},      {1, "Accepted"},         {2, "Rejected"},
               {3, "Queried"},      {4, "Cancelled"},        {5, "Accepted with change"},
               {6, "New entry"},    {7, "Change user data"}, {8, "Change comment"},
               {9, "Change route"}, {10, "Reminder"},        {11, "Change other"},
               {12, "Change grid"}, {13, "Unknown"},         {-1, "Unknown"}};
  for (const auto &c : cases) EXPECT_STREQ(EntryActionWord(c.action), c.word) << c.action;
}

TEST(AuthGroupRowImage, GoldenBytes) {
  AuthGroupRow row;
  std::memset(&row, 'q', sizeof row);  // unterminated on purpose
  Set(row.groupName, "Managers");
  Bytes image(64, 0xEE);
  EncodeAuthGroupRow(&row, image.data());
  Bytes expected(64, 0);
  Put(expected, 0, "Managers");
  Put(expected, 32, std::string(31, 'q'));
  EXPECT_EQ(image, expected);

  AuthGroupRow back;
  DecodeAuthGroupRow(expected.data(), &back);
  EXPECT_STREQ(back.groupName, "Managers");
  EXPECT_EQ(std::string(back.userName), std::string(31, 'q'));
}

}  // namespace
