/*
 * Turns _USERS.DAT into Morlith_Users.xml. ReadArchiveUsers checks the version word, reads the
 * whole payload, unscrambles it and decodes the records that come before the first one with an
 * empty name. ExportArchiveUsers sorts those users by name, ignoring case, and reverses their
 * access levels when the file is big-endian. It then loads the access-level table and has
 * WriteArchiveList write one USER line per user, skipping the built-in accounts. The table has to
 * be loaded before the list is written, and it is freed afterwards whatever the write returns.
 */
#include "tools/userexport/archive_users.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <vector>

#include <strings.h>
#include <sys/types.h>

#include "common/byteorder.h"
#include "common/checksum.h"
#include "common/logline.h"
#include "tools/userexport/access_levels.h"
#include "tools/userexport/exit_codes.h"
#include "tools/userexport/export_hash.h"
#include "tools/userexport/input_file.h"
#include "tools/userexport/user_list_file.h"

namespace {

const char kArchiveUsersFile[] = "_USERS.DAT";
const char kArchiveListFile[] = "Morlith_Users.xml";

// Reads and unscrambles the records; fills users with the listed ones and
// bigEndian from the version word. Returns the exit code of a failure, or 0.
int ReadArchiveUsers(std::vector<ArchiveUser> *users, bool *bigEndian) {
  FILE *file = OpenInputFile(kArchiveUsersFile);
  if (file == nullptr) {
    WriteLogMessage(1, "Unable to open users file %s", kArchiveUsersFile);
    return kExportFileFailed;
  }
  unsigned char word[4];
  if (fread(word, 1, 4, file) != 4) {
    WriteLogMessage(1, "Unable to read version of users file %s", kArchiveUsersFile);
    fclose(file);
    return kExportFileFailed;
  }
  // The version word is always read little-endian. A big-endian writer's 1 therefore reads as
  // 0x01000000, and that value is what marks the file's byte order.
  uint32_t version = GetLE32(word);
  if (version != kVersionLittleEndian && version != kVersionBigEndian) {
    WriteLogMessage(1, "File is version %d, which is unsupported", static_cast<int>(version));
    fclose(file);
    return kExportBadInput;
  }
  *bigEndian = version == kVersionBigEndian;
  // Sizes are 64-bit: an archive may hold more than 2 GiB of users.
  off_t size = fseeko(file, 0, SEEK_END) == 0 ? ftello(file) : -1;
  // A failed seek or ftello gives -1, which is below the word size, so both failures are reported
  // as a seek error.
  if (size < kVersionWordSize) {
    WriteLogMessage(1, "Error seeking to end of file %s", kArchiveUsersFile);
    fclose(file);
    return kExportFileFailed;
  }
  uint64_t payload = static_cast<uint64_t>(size - kVersionWordSize);
  // Example: a 212-byte file leaves a 208-byte payload, which is two 104-byte records; a 213-byte
  // file leaves a partial record and is bad input (2).
  if (payload % kArchiveUserSize != 0) {
    WriteLogMessage(1, "Invalid file size for file %s", kArchiveUsersFile);
    fclose(file);
    return kExportBadInput;
  }
  std::vector<unsigned char> buffer;
  // A payload too large to allocate makes resize throw; the throw is caught and reported as a file
  // failure (1), not as bad input.
  try {
    buffer.resize(payload);
  } catch (const std::exception &) {
    WriteLogMessage(1, "Unable to allocate %llu bytes for buffer",
                    static_cast<unsigned long long>(payload));
    fclose(file);
    return kExportFileFailed;
  }
  // Measuring the size left the stream at the end, so it has to go back to byte 4 before the
  // records are read.
  if (fseeko(file, kVersionWordSize, SEEK_SET) != 0) {
    WriteLogMessage(1, "Error seeking to start of file %s", kArchiveUsersFile);
    fclose(file);
    return kExportFileFailed;
  }
  if (fread(buffer.data(), 1, payload, file) != payload) {
    WriteLogMessage(1, "Error reading user data from file %s", kArchiveUsersFile);
    fclose(file);
    return kExportFileFailed;
  }
  fclose(file);
  // The whole payload is unscrambled as one stream, and records can only be decoded after this
  // step.
  UnscrambleArchivePayload(buffer.data(), buffer.size());
  // Counting stops at the first record whose name begins with NUL, so any filled records after
  // that record are dropped.
  size_t listed = CountListedRecords(buffer.data(), payload / kArchiveUserSize, kArchiveUserSize);
  users->resize(listed);
  for (size_t i = 0; i < listed; ++i)
    DecodeArchiveUser(buffer.data() + i * kArchiveUserSize, &(*users)[i]);
  return kExportOk;
}

int WriteArchiveList(const std::vector<ArchiveUser> &users) {
  UserListFile list;
  if (OpenUserList(&list, kArchiveListFile) != 0) {
    WriteLogMessage(1, "Unable to open file %s for writing", kArchiveListFile);
    return kExportFileFailed;
  }
  std::string line;
  WriteUserListText(&list, "<USERS>\n");
  for (const ArchiveUser &user : users) {
    if (IsBuiltInAccount(user.userName)) continue;
    const char *levelName = GetAccessLevelName(user.accessLevel);
    // A level beyond the table is logged, but the user is still written, with an empty
    // AccessLevel.
    if (levelName == nullptr)
      WriteLogMessage(
          1, "Access level %u of user %s is not in permissions file _PERMS.DAT (%zu levels)",
          user.accessLevel, user.userName, GetAccessLevelCount());
    line.clear();
    FormatArchiveUserLine(&user, levelName, &line);
    WriteUserListText(&list, line);
  }
  WriteUserListText(&list, "</USERS>\n");
  return CloseUserList(&list);
}

}  // namespace

int CompareArchiveUserNames(const void *a, const void *b) {
  return strcasecmp(static_cast<const ArchiveUser *>(a)->userName,
                    static_cast<const ArchiveUser *>(b)->userName);
}

void FormatArchiveUserLine(const ArchiveUser *user, const char *accessLevelName, std::string *out) {
  char hex[16];
  out->append("<USER><USERNAME>");
  AppendEscapedName(out, user->userName);
  // The plain password never reaches the list. Only its export hash is written, as eight uppercase
  // hex digits (0x1A2B3C4D gives "1A2B3C4D").
  snprintf(hex, sizeof hex, "%08X", CalculateExportStringHash(user->password));
  out->append("</USERNAME><PASSWORD>").append(hex).append("</PASSWORD>");
  out->append("<USERDATA><__ENV__><Morlith><AccessLevel>");
  AppendEscapedName(out, accessLevelName != nullptr ? accessLevelName : "");
  out->append("</AccessLevel></Morlith></__ENV__></USERDATA></USER>\n");
}

int ExportArchiveUsers(void) {
  std::vector<ArchiveUser> users;
  bool bigEndian = false;
  int result = ReadArchiveUsers(&users, &bigEndian);
  if (result != 0) return result;
  // stable_sort keeps the file order of names that are equal when case is ignored.
  std::stable_sort(users.begin(), users.end(), [](const ArchiveUser &a, const ArchiveUser &b) {
    return CompareArchiveUserNames(&a, &b) < 0;
  });
  // Reversing after the sort does not change the order, which depends on names only. Example: a
  // stored level of 3 is read as 0x03000000 and reversed back to 3.
  if (bigEndian) {
    for (ArchiveUser &user : users) user.accessLevel = ReverseU32(user.accessLevel);
  }
  // ReadAccessLevels logs its own failure. That failure becomes exit code 2, and no list is
  // opened.
  if (ReadAccessLevels() < 0) return kExportBadInput;
  result = WriteArchiveList(users);
  // The table is freed before the write result is checked, so it is also released when writing
  // fails.
  FreeAccessLevels();
  if (result != 0) return result;
  WriteLogMessage(0, "Exported users to file %s", kArchiveListFile);
  return kExportOk;
}
