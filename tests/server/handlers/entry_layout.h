// The entry layouts as a client reads them, typed from the layout tables
// (never produced by the code under test):
//
//   4700-byte image: routeName@0[32] routeVersion@32 stateNumber@36
//   reference@40[32] entryTime@72 status@76 numRemindersSent@80
//   archTable@84[32] archField@116[32] archValue@148[32] docRef@180[128]
//   other@308[2048] changeNeeded@2356 comment@2360[256]
//   user1..user8@2616+256(n-1)[256] username@4664[32] action@4696
//
//   packed: the same fields in the same order, each text as its characters
//   and a NUL, each integer 4 bytes little-endian.
#pragma once

#include <cstdint>
#include <string>

#include "server/store/authentry.h"

struct TestEntry {
  std::string routeName;
  uint32_t routeVersion = 1;
  uint32_t stateNumber = 1;
  std::string reference;
  uint32_t entryTime = 0;
  uint32_t status = 0;
  uint32_t numRemindersSent = 0;
  std::string archTable, archField, archValue, docRef, other;
  uint32_t changeNeeded = 0;
  std::string comment;
  std::string user[8];
  std::string username;
  uint32_t action = 0;
};

inline std::string LE32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; i++) s[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
  return s;
}

// The 4700-byte image: each text at its offset, NUL-padded.
inline std::string ImageBytes(const TestEntry &e) {
  std::string b(4700, '\0');
  auto text = [&b](size_t at, const std::string &t) { b.replace(at, t.size(), t); };
  auto word = [&b](size_t at, uint32_t v) { b.replace(at, 4, LE32(v)); };
  text(0, e.routeName);
  word(32, e.routeVersion);
  word(36, e.stateNumber);
  text(40, e.reference);
  word(72, e.entryTime);
  word(76, e.status);
  word(80, e.numRemindersSent);
  text(84, e.archTable);
  text(116, e.archField);
  text(148, e.archValue);
  text(180, e.docRef);
  text(308, e.other);
  word(2356, e.changeNeeded);
  text(2360, e.comment);
  for (int n = 0; n < 8; n++) text(2616 + 256 * static_cast<size_t>(n), e.user[n]);
  text(4664, e.username);
  word(4696, e.action);
  return b;
}

// The packed record: the fields one after another.
inline std::string PackedBytes(const TestEntry &e) {
  std::string b;
  auto text = [&b](const std::string &t) { b += t, b += '\0'; };
  text(e.routeName);
  b += LE32(e.routeVersion) + LE32(e.stateNumber);
  text(e.reference);
  b += LE32(e.entryTime) + LE32(e.status) + LE32(e.numRemindersSent);
  text(e.archTable);
  text(e.archField);
  text(e.archValue);
  text(e.docRef);
  text(e.other);
  b += LE32(e.changeNeeded);
  text(e.comment);
  for (const std::string &u : e.user) text(u);
  text(e.username);
  b += LE32(e.action);
  return b;
}

// The same entry as the store takes it (texts cut to their fields).
inline AuthEntry ToAuthEntry(const TestEntry &e) {
  AuthEntry a;
  std::string image = ImageBytes(e);
  DecodeAuthEntry(reinterpret_cast<const unsigned char *>(image.data()), &a);
  return a;
}
