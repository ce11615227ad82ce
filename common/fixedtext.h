// Fixed-width text fields of stored records and wire layouts: 8-bit texts,
// NUL-terminated inside their field, NUL-padded to its end.
#pragma once

#include <cstddef>

// Writes the whole field of `width` bytes (width >= 1): at most width - 1
// characters of text, NUL to the end. A null text leaves the field empty.
void PutFixedText(void *field, size_t width, const char *text);

// Reads the text of a field of `width` bytes into `text`, which holds `size`
// bytes (size >= 1): up to the field's first NUL, at most width and at most
// size - 1 characters; the rest of `text` is NUL. Bytes beyond the field are
// never read, so a field without a NUL is safe.
void GetFixedText(char *text, size_t size, const void *field, size_t width);
