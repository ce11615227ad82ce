// Test-side builders of the archive's user files, written from the record
// layouts independently of the tool, and a runner for the real binary.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/serverprocess.h"

using Bytes = std::vector<unsigned char>;

// The keystream scrambler, written from its definition (31-bit LFSR, taps
// 0, 7, 11, 23, zero low bytes skipped).
void TestScramble(Bytes *data, uint32_t seed);

void PutU32LE(Bytes *out, size_t offset, uint32_t value);
void PutU32BE(Bytes *out, size_t offset, uint32_t value);
// Copies text into the field; a text as long as the field gets no NUL.
void PutText(Bytes *out, size_t offset, size_t width, const std::string &text);

struct ServerUserFixture {
  std::string userName;
  uint32_t passwordHash = 0;
  std::string email;
  std::string companyName;
  int32_t level = 0;
  int32_t administrator = 0;
  int32_t mailTime = 0;
  uint32_t display[18] = {};
  int32_t pco = 0;
};

// One 572-byte record; the fields the tool does not export are filled with
// marker bytes so that a reader that strays into them shows.
Bytes MakeServerUserRecord(const ServerUserFixture &user);
// One 104-byte record; the access level in the given byte order.
Bytes MakeArchiveUserRecord(const std::string &name, const std::string &password,
                            uint32_t accessLevel, bool bigEndian = false);
// One 2644-byte record with its name at byte 1620 and marker bytes elsewhere.
Bytes MakeAccessLevelRecord(const std::string &name);

// The version word followed by the scrambled concatenation of the records.
Bytes MakeArchiveFile(const Bytes &versionWord, const std::vector<Bytes> &records);
extern const Bytes kVersionWord1;          // 01 00 00 00
extern const Bytes kVersionWordBigEndian;  // 00 00 00 01

// A fresh folder per test, removed with everything in it at the end.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder &) = delete;
  TempFolder &operator=(const TempFolder &) = delete;
  const std::string &path() const { return path_; }
  std::string File(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteBytes(const std::string &path, const Bytes &bytes);
inline std::string ReadWholeFile(const std::string &path) { return orvixtest::ReadWholeFile(path); }
bool FileExists(const std::string &path);
// Names in the folder, sorted.
std::vector<std::string> ListFolder(const std::string &path);

struct ToolRun {
  int exitCode = -1;
  std::string errorText;   // everything the tool wrote to standard error
  std::string outputText;  // and to standard output
};

struct ToolLimits {
  long fileSizeLimit = 0;                // > 0: RLIMIT_FSIZE, writes beyond fail
  long addressSpaceLimit = 0;            // > 0: RLIMIT_AS, larger allocations fail
  bool unprivileged = false;             // run as nobody when the test runs as root
  std::vector<std::string> environment;  // NAME=value added
  int timeLimitSeconds = 20;             // then the tool is killed and the test fails
};

// Runs the tool binary with the folder as its working directory. A tool
// that has not ended within the time limit is killed; the run then fails
// the test at once with a message, and its exit code is -1.
ToolRun RunTool(const std::string &binary, const std::string &folder, const ToolLimits &limits);
ToolRun RunTool(const std::string &binary, const std::string &folder, long fileSizeLimit = 0);
