// The export tool's password hash.
#pragma once

#include <cstdint>

// CRC-32 of the text from the hash start value; 0 for NULL or the empty text.
// Unlike CalculateStringHash, a leading byte 0x08 is hashed like any other:
// archive passwords are always plain text.
uint32_t CalculateExportStringHash(const char *text);
