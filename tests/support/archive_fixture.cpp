/*
 * Builds byte images of the tool's input files, writes them into a per-test folder and runs the
 * tool binary as a child process under limits. PutText, PutU32LE and PutU32BE fill fixed-size
 * records at fixed offsets. MakeArchiveFile joins the records, scrambles only that payload with a
 * fixed seed and puts the version word in front in clear. RunTool forks and sends the child's
 * standard error and output to files beside the folder. It sets the limits, polls until the child
 * ends or the time limit runs out, then reads and deletes both files.
 */
#include "tests/support/archive_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/peers/wire/scramble.h"
#include "tests/support/temp_dir.h"

extern char **environ;

// The same version value, 1, in little-endian and in big-endian byte order.
const Bytes kVersionWord1 = {0x01, 0x00, 0x00, 0x00};
const Bytes kVersionWordBigEndian = {0x00, 0x00, 0x00, 0x01};

void TestScramble(Bytes *data, uint32_t seed) {
  peerwire::ScrambleBytes(data->data(), data->size(), seed);
}

// Byte i takes bits 8i to 8i+7, so 0x55AA55AA becomes AA 55 AA 55; offset + 4 must lie within the
// vector, as nothing checks it.
void PutU32LE(Bytes *out, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*out)[offset + i] = static_cast<unsigned char>(value >> (8 * i));
}

// Most significant byte first: 1 becomes 00 00 00 01.
void PutU32BE(Bytes *out, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    (*out)[offset + i] = static_cast<unsigned char>(value >> (8 * (3 - i)));
}

void PutText(Bytes *out, size_t offset, size_t width, const std::string &text) {
  if (text.size() > width) throw std::invalid_argument("fixture text wider than its field");
  // The whole field is zeroed first, so a shorter text ends up NUL-padded whatever the record held
  // before.
  std::fill(out->begin() + offset, out->begin() + offset + width, 0);
  std::copy(text.begin(), text.end(), out->begin() + offset);
}

Bytes MakeServerUserRecord(const ServerUserFixture &user) {
  // Layout traced from the offsets: name 0..32, hash 32..36, full name 36..100, email 100..228,
  // company 228..292, level 292, administrator 296, markers 300..304, uid 304, mailTime 316, 18
  // display words 320..392, adUser 392, pco 432, markers 436..572.
  Bytes record(572, 0);
  // Unexported fields: fullName at 36 (64), uid at 304, adUser at 392.
  PutText(&record, 36, 64, "Full Name Marker");
  PutU32LE(&record, 304, 0x55AA55AA);
  PutU32LE(&record, 392, 7);
  std::fill(record.begin() + 300, record.begin() + 304, 0xEE);
  std::fill(record.begin() + 436, record.end(), 0xEE);

  PutText(&record, 0, 32, user.userName);
  PutU32LE(&record, 32, user.passwordHash);
  PutText(&record, 100, 128, user.email);
  PutText(&record, 228, 64, user.companyName);
  PutU32LE(&record, 292, static_cast<uint32_t>(user.level));
  PutU32LE(&record, 296, static_cast<uint32_t>(user.administrator));
  PutU32LE(&record, 316, static_cast<uint32_t>(user.mailTime));
  for (int i = 0; i < 18; ++i) PutU32LE(&record, 320 + 4 * i, user.display[i]);
  PutU32LE(&record, 432, static_cast<uint32_t>(user.pco));
  return record;
}

Bytes MakeArchiveUserRecord(const std::string &name, const std::string &password,
                            uint32_t accessLevel, bool bigEndian) {
  // 80 bytes of name, 20 of password and a 4-byte level at 100 make the 104 bytes.
  Bytes record(104, 0);
  PutText(&record, 0, 80, name);
  PutText(&record, 80, 20, password);
  if (bigEndian)
    PutU32BE(&record, 100, accessLevel);
  else
    PutU32LE(&record, 100, accessLevel);
  return record;
}

Bytes MakeAccessLevelRecord(const std::string &name) {
  // Every byte starts as 0xA5; the name field runs from 1620 to the end, 1024 bytes, zeroed before
  // the name goes in.
  Bytes record(2644, 0xA5);
  PutText(&record, 1620, 2644 - 1620, name);
  return record;
}

Bytes MakeArchiveFile(const Bytes &versionWord, const std::vector<Bytes> &records) {
  Bytes payload;
  for (const Bytes &record : records) payload.insert(payload.end(), record.begin(), record.end());
  // Only the records are scrambled; the version word stays readable at the front of the file.
  TestScramble(&payload, 4718253);
  Bytes file = versionWord;
  file.insert(file.end(), payload.begin(), payload.end());
  return file;
}

TempFolder::TempFolder() : path_(orvixtest::MakeTempDir("userexport.")) {
  // An empty path means no folder was made; throwing stops the test before it writes anywhere.
  if (path_.empty()) throw std::runtime_error("cannot make a temporary folder");
}

TempFolder::~TempFolder() { orvixtest::RemoveTree(path_); }

void WriteBytes(const std::string &path, const Bytes &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // The stream state stays failed once set, so this one check covers both the open and the write.
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool FileExists(const std::string &path) {
  struct stat status;
  // Any existing entry counts, directories included.
  return stat(path.c_str(), &status) == 0;
}

std::vector<std::string> ListFolder(const std::string &path) {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(path))
    names.push_back(entry.path().filename().string());
  // Directory order is unspecified, so the names are sorted to give tests a fixed list to compare.
  std::sort(names.begin(), names.end());
  return names;
}

ToolRun RunTool(const std::string &binary, const std::string &folder, const ToolLimits &limits) {
  // Standard error and output go to files beside the folder, not in it.
  std::string errPath = folder + ".stderr";
  std::string outPath = folder + ".stdout";
  // Only root can switch user ids, so the drop is tried only when asked for and the effective uid
  // is 0.
  bool dropToNobody = limits.unprivileged && geteuid() == 0;
  // An added NAME=value takes the place of the inherited one.
  std::vector<std::string> environment = limits.environment;
  for (char **e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const std::string &added : limits.environment)
      replaced = replaced || added.compare(0, name.size() + 1, name + "=") == 0;
    if (!replaced) environment.push_back(entry);
  }
  // The pointers point into environment, which must outlive execle; they are built before fork so
  // the child only uses ready data.
  std::vector<char *> envp;
  for (std::string &e : environment) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err < 0 || out < 0 || dup2(err, 2) < 0 || dup2(out, 1) < 0 || chdir(folder.c_str()) != 0)
      _exit(126);
    if (limits.fileSizeLimit > 0) {
      signal(SIGXFSZ, SIG_IGN);  // a write beyond the limit then fails with EFBIG
      struct rlimit limit = {static_cast<rlim_t>(limits.fileSizeLimit),
                             static_cast<rlim_t>(limits.fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (limits.addressSpaceLimit > 0) {
      struct rlimit limit = {static_cast<rlim_t>(limits.addressSpaceLimit),
                             static_cast<rlim_t>(limits.addressSpaceLimit)};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(125);
    }
    // Groups and gid go first because after setuid the process no longer has the privilege to
    // change them.
    if (dropToNobody && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
      _exit(124);
    execle(binary.c_str(), binary.c_str(), static_cast<char *>(nullptr), envp.data());
    _exit(127);
  }
  int status = 0;
  bool ended = false;
  // One poll every 10 ms, so 20 seconds gives 2000 checks.
  for (int waited = 0; waited < limits.timeLimitSeconds * 100; ++waited) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      ended = true;
      break;
    }
    usleep(10000);
  }
  ToolRun run;
  if (!ended) {
    kill(pid, SIGKILL);
    // Waiting after the kill reaps the child so no zombie is left.
    waitpid(pid, &status, 0);
    ADD_FAILURE() << "MrlUserExport did not end within " << limits.timeLimitSeconds << " s in "
                  << folder << " and was killed";
    run.exitCode = -1;
  } else {
    // A death by signal maps to 128 plus its number, so SIGKILL gives 137.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  run.errorText = ReadWholeFile(errPath);
  run.outputText = ReadWholeFile(outPath);
  // Both capture files are removed once read, so nothing is left beside the folder.
  unlink(errPath.c_str());
  unlink(outPath.c_str());
  return run;
}

ToolRun RunTool(const std::string &binary, const std::string &folder, long fileSizeLimit) {
  ToolLimits limits;
  limits.fileSizeLimit = fileSizeLimit;
  return RunTool(binary, folder, limits);
}
