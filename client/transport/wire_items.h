// Counted strings and byte runs over the conversation: the library's own
// copies of the login-server client's item routines.
#pragma once

#include <cstdint>

// The u32 length (strlen + 1, or 0 for a null text) and the bytes with
// their NUL as one data item: 0.
int SendCountedString(const char *text);
// A new buffer of the received bytes with a NUL after them (free with
// free()), or none: *error 0 for no text, 4 when the reply is short (a
// length beyond the bytes present is never allocated), 1 without memory.
char *ReceiveCountedBuffer(int *error, uint32_t *length = nullptr);
// Reads and discards count bytes: 0, or 4 when fewer are there.
int DrainBytes(uint32_t count);
