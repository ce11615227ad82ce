#include "server/store/authgrouprow.h"

#include <cstring>

namespace {

void PutText(unsigned char *p, const char *text) {
  size_t n = strnlen(text, 31);
  std::memcpy(p, text, n);
  std::memset(p + n, 0, 32 - n);
}

void GetText(const unsigned char *p, char *text) {
  size_t n = strnlen(reinterpret_cast<const char *>(p), 31);
  std::memcpy(text, p, n);
  std::memset(text + n, 0, 32 - n);
}

}  // namespace

void EncodeAuthGroupRow(const AuthGroupRow *row, unsigned char *image) {
  PutText(image, row->groupName);
  PutText(image + 32, row->userName);
}

void DecodeAuthGroupRow(const unsigned char *image, AuthGroupRow *row) {
  GetText(image, row->groupName);
  GetText(image + 32, row->userName);
}
