// CRC-32, the name/password hash built on it, and the byte scrambler.
#pragma once

#include <cstdint>

// Start value of every name and password hash.
constexpr uint32_t kStringHashStart = 613;

// Scrambler seeds, one per kind of payload.
constexpr int kSeedCredentialBlock = 40973;
constexpr int kSeedLogoCheck = 40973;
constexpr int kSeedRingLogDownload = 58213;
constexpr int kSeedGridData = 47;
constexpr int kSeedArchiveLogon = 83;
constexpr int kSeedGroupTableSend = 62;
constexpr int kSeedGroupTableReceive = 613;
constexpr int kSeedArchiveUserFiles = 4718253;

uint32_t CalculateCRC32(const unsigned char *buffer, unsigned length, uint32_t start);
// A text that starts with byte 0x08 carries a hash already, as hex digits.
uint32_t CalculateStringHash(const char *text);
uint32_t GetNextLFSRValue(uint32_t state);
// Scrambling is its own inverse; the result depends only on seed and length.
uint32_t ScrambleData(unsigned char *buffer, int length, int seed);
uint32_t UnscrambleData(unsigned char *buffer, int length, int seed);
