// AuthGroupRow: one member of one group, a row of table AUTHGROUPS and the
// 64-byte record of the group tables that clients read and send.
#pragma once

constexpr int kAuthGroupRowSize = 64;

struct AuthGroupRow {
  char groupName[32];
  char userName[32];
};
static_assert(sizeof(AuthGroupRow) == kAuthGroupRowSize, "AuthGroupRow must stay 64 bytes");

// groupName at 0, userName at 32; texts cut to 31 characters, NUL-padded.
void EncodeAuthGroupRow(const AuthGroupRow *row, unsigned char *image);
// Texts bounded to their fields and always NUL-terminated.
void DecodeAuthGroupRow(const unsigned char *image, AuthGroupRow *row);
