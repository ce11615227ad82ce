#include "tools/userexport/utf8_count.h"

int UTF8CharLength(const char *text) {
  if (text == nullptr || text[0] == '\0') return 0;
  unsigned char lead = static_cast<unsigned char>(text[0]);
  int length;
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0)
    length = 2;
  else if ((lead & 0xF0) == 0xE0)
    length = 3;
  else if ((lead & 0xF8) == 0xF0)
    length = 4;
  else
    return 1;
  // A NUL is not a continuation byte, so this stops at the end of the text.
  for (int i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

int UTF8StringLength(const char *text) {
  if (text == nullptr) return 0;
  int count = 0;
  for (int step; (step = UTF8CharLength(text)) > 0; text += step) ++count;
  return count;
}
