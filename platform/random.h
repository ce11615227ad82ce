// Unpredictable values (logon ids and the like), from the kernel's random
// source (getrandom).
#pragma once

#include <cstddef>
#include <cstdint>

// Fills the buffer; 0 on success, -1 (errno set) when no randomness could be had.
using RandomSource = int (*)(void *buffer, size_t length);

int RandomBytes(void *buffer, size_t length);
// A random 32-bit value; 0 only when the source failed or by chance.
uint32_t RandomU32(void);

// Tests may substitute a source; nullptr restores getrandom.
void SetRandomSource(RandomSource source);
