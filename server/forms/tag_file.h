// The validation tag file that the forms engine writes: lines of a key, a
// colon and a value; keys compare without regard to case; a line without a
// colon, or with an unknown key, is skipped; the line end (LF or CR LF) is
// dropped; a line is read up to 2047 characters and the rest of a longer
// line is dropped (it never counts as a line of its own).
//   USER1..USER8  appended to that user text (AppendTagLine)
//   RESPONSE      appended to the response buffer, joined with CR LF
//   OTHER         appended to the other data, joined with CR LF; marks the
//                 other data as supplied
//   VALID         "value[:reason]": the reason replaces the message (cut to
//                 254 characters); value 1 ends the reading with 0, value
//                 2 with 2; any other value only leaves its reason behind
#pragma once

#include <cstddef>
#include <cstdio>

#include "server/model/authentry.h"

// Message buffers of the validation and look-up jobs hold this many bytes.
constexpr size_t kFormsMessageSize = 256;
constexpr size_t kTagLineMax = 2047;
constexpr size_t kTagReasonMax = 254;

// Appends a value to a 256-byte user text: as it stands to an empty text,
// else after CR LF; a value that does not fit whole is not added (logged).
void AppendTagLine(char *field, const char *value);

struct TagReadState {
  AuthEntry *entry = nullptr;
  char *message = nullptr;   // kFormsMessageSize bytes, or nullptr
  char *response = nullptr;  // responseSize bytes, or nullptr
  size_t responseSize = 0;
  bool otherSupplied = false;
};

// Reads the tag file into the state's entry and buffers: 0 for VALID 1,
// 2 for VALID 2, 1 when the file ends without either.
int ReadValidationTag(FILE *tag, TagReadState *state);
