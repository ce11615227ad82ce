/*
 * Cuts one token at a time from a text into a single static buffer; a text is walked by passing
 * each call's *end as the next call's text until *end comes back NULL.
 */
#include "common/tokenizer.h"

namespace {

constexpr int kTokenMax = 1024;

char EscapedChar(char c) {
  switch (c) {
    case 't': return '\t';
    case 'n': return '\n';
    case 'r': return '\r';
    case 'b': return '\b';
    case 'f': return '\f';
    default: return c;
  }
}

}  // namespace

int IsTokenChar(int c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
         c == '.' || c == '_';
}

const char *GetNextToken(const char *text, const char **end, int keepQuotes) {
  static char token[kTokenMax];
  if (text == nullptr) return nullptr;
  const char *p = text;
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
  if (*p == '\0') {
    if (end != nullptr) *end = nullptr;
    return p;
  }

  int length = 0;
  if (*p != '"') {
    // The first character is taken whatever it is, so a lone "(" or "," is a one-character token;
    // only the characters behind it must be token characters.
    token[length++] = *p++;
    while (IsTokenChar(static_cast<unsigned char>(*p))) {
      // Index 1023 is kept for the NUL, so the longest token has 1023 characters; one more gives
      // NULL rather than a shortened token.
      if (length >= kTokenMax - 1) return nullptr;
      token[length++] = *p++;
    }
  } else {
    if (keepQuotes) token[length++] = '"';
    ++p;
    for (;;) {
      if (*p == '\0') return nullptr;  // no closing quote
      if (*p == '"') break;
      char c = *p++;
      if (c == '\\') {
        if (*p == '\0') return nullptr;
        c = EscapedChar(*p++);
      }
      if (length >= kTokenMax - 1) return nullptr;
      token[length++] = c;
    }
    ++p;  // behind the closing quote
    if (keepQuotes) {
      if (length >= kTokenMax - 1) return nullptr;
      token[length++] = '"';
    }
  }
  token[length] = '\0';
  if (end != nullptr) *end = p;
  return token;
}
