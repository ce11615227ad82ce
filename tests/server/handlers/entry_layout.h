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

#include "server/model/authentry.h"
#include "tests/support/authclient.h"
#include "tests/support/entry_image.h"

// The entry as the tests fill it in; its 4700-byte image is
// orvixtest::EntryImage (version 3).
using TestEntry = orvixtest::EntryFields;

// The packed record: the fields one after another.
inline std::string PackedBytes(const TestEntry &e) {
  std::string b;
  auto text = [&b](const std::string &t) { b += t, b += '\0'; };
  auto word = [&b](uint32_t v) { b += orvixtest::U32Bytes(v); };
  text(e.routeName);
  word(e.routeVersion);
  word(e.stateNumber);
  text(e.reference);
  word(e.entryTime);
  word(e.status);
  word(e.numRemindersSent);
  text(e.archTable);
  text(e.archField);
  text(e.archValue);
  text(e.docRef);
  text(e.other);
  word(e.changeNeeded);
  text(e.comment);
  for (const std::string &u : e.user) text(u);
  text(e.username);
  word(e.action);
  return b;
}

// The same entry as the store takes it (texts cut to their fields).
inline AuthEntry ToAuthEntry(const TestEntry &e) {
  AuthEntry a;
  std::string image = orvixtest::EntryImage(e);
  DecodeAuthEntry(reinterpret_cast<const unsigned char *>(image.data()), &a);
  return a;
}
