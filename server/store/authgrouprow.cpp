/*
 * Packs and unpacks an AuthGroupRow as two 32-byte name fields in a 64-byte image, group name
 * first.
 */
#include "server/store/authgrouprow.h"

#include <cstddef>

#include "common/fixedtext.h"

namespace {

// Width of each name field; the user name starts at this offset.
constexpr size_t kNameWidth = 32;

}  // namespace

void EncodeAuthGroupRow(const AuthGroupRow *row, unsigned char *image) {
  PutFixedText(image, kNameWidth, row->groupName);
  PutFixedText(image + kNameWidth, kNameWidth, row->userName);
}

void DecodeAuthGroupRow(const unsigned char *image, AuthGroupRow *row) {
  GetFixedText(row->groupName, sizeof row->groupName, image, kNameWidth);
  GetFixedText(row->userName, sizeof row->userName, image + kNameWidth, kNameWidth);
}
