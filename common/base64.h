// Standard Base64 decoding (A-Z a-z 0-9 + /, "=" padding).
#pragma once

#include <cstddef>

// Decodes text in place. The length must be a multiple of 4, every character
// from the alphabet, "=" only as the last one or two characters. 0 with
// *count set to the bytes decoded and a NUL after them; -1 on bad input, the
// text then being partly overwritten.
int Base64DecodeInPlace(char *text, size_t *count);
