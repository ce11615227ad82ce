/*
 * Turns _AUUSERS.DAT into QuorvUsers.xml. ReadServerUsers accepts only version 1 (little-endian),
 * measures the file with fstat, reads the whole records behind the version word, unscrambles them
 * and decodes the listed ones. ExportServerUsers sorts the users by name, ignoring case, and
 * writes one USER line per user through the list writer, skipping the built-in accounts. Every
 * read failure here, including a big-endian version, ends in exit code 1.
 */
#include "tools/userexport/server_users.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <vector>

#include <strings.h>
#include <sys/stat.h>

#include "common/auth_user_layout.h"
#include "common/byteorder.h"
#include "common/logline.h"
#include "common/strings.h"
#include "tools/userexport/exit_codes.h"
#include "tools/userexport/input_file.h"
#include "tools/userexport/user_list_file.h"

namespace {

const char kServerUsersFile[] = "_AUUSERS.DAT";
const char kServerListFile[] = "QuorvUsers.xml";

// Reads and unscrambles the records; fills users with the listed ones.
int ReadServerUsers(std::vector<AuthUser> *users) {
  FILE *file = OpenInputFile(kServerUsersFile);
  if (file == nullptr) {
    WriteLogMessage(1, "Unable to open users file %s", kServerUsersFile);
    return kExportFileFailed;
  }
  unsigned char word[4];
  // A big-endian file fails this check, so only little-endian server files are read.
  if (fread(word, 1, 4, file) != 4 || GetLE32(word) != kVersionLittleEndian) {
    WriteLogMessage(1, "Unable to read version number, or incorrect version of users file %s",
                    kServerUsersFile);
    fclose(file);
    return kExportFileFailed;
  }
  struct stat status;
  long long payload = fstat(fileno(file), &status) == 0 ? status.st_size - kVersionWordSize : -1;
  // A payload of at least 104 bytes but less than one whole record gives a count of 0, and the
  // read check below rejects that count.
  if (payload < 104) {
    WriteLogMessage(1, "No valid users found in users file %s", kServerUsersFile);
    fclose(file);
    return kExportFileFailed;
  }
  // Trailing bytes are ignored, not rejected. Example: a 1200-byte payload holds two 572-byte
  // records (1144 bytes), and the last 56 bytes are never read.
  uint64_t count = static_cast<uint64_t>(payload) / kAuthUserSize;
  std::vector<unsigned char> buffer;
  try {
    buffer.resize(count * kAuthUserSize);
  } catch (const std::exception &) {
    WriteLogMessage(1, "Unable to allocate memory for user list");
    fclose(file);
    return kExportFileFailed;
  }
  // The stream stands at byte 4, behind the version word.
  size_t got = count == 0 ? 0 : fread(buffer.data(), kAuthUserSize, count, file);
  fclose(file);
  if (count == 0 || got != count) {
    WriteLogMessage(1, "Unable to read users from users file %s", kServerUsersFile);
    return kExportFileFailed;
  }
  UnscrambleArchivePayload(buffer.data(), buffer.size());
  size_t listed = CountListedRecords(buffer.data(), count, kAuthUserSize);
  users->resize(listed);
  for (size_t i = 0; i < listed; ++i)
    DecodeAuthUser(buffer.data() + i * kAuthUserSize, &(*users)[i]);
  return kExportOk;
}

// format must take exactly one %lld. Text longer than 63 characters is cut.
void AppendFormatted(std::string *out, const char *format, long long value) {
  char text[64];
  snprintf(text, sizeof text, format, value);
  out->append(text);
}

}  // namespace

int CompareAuthUserNames(const void *a, const void *b) {
  return strcasecmp(static_cast<const AuthUser *>(a)->userName,
                    static_cast<const AuthUser *>(b)->userName);
}

void FormatAuthUserLine(const AuthUser *user, std::string *out) {
  char hex[16];
  out->append("<USER><USERNAME>");
  AppendEscapedName(out, user->userName);
  // The stored hash is written unchanged, as eight uppercase hex digits.
  snprintf(hex, sizeof hex, "%08X", user->passwordHash);
  out->append("</USERNAME><PASSWORD>").append(hex).append("</PASSWORD>");
  // The EMAIL element is written only when an address is present.
  if (user->email[0] != '\0')
    out->append("<EMAIL>").append(XMLEscapePrintf("%s", user->email)).append("</EMAIL>");
  out->append("<USERDATA><__ENV__><Quorvane>");
  out->append("<COMPANYNAME>")
      .append(XMLEscapePrintf("%s", user->companyName))
      .append("</COMPANYNAME>");
  AppendFormatted(out, "<ADMINISTRATOR>%lld</ADMINISTRATOR>", user->administrator);
  AppendFormatted(out, "<LEVEL>%lld</LEVEL>", user->level);
  AppendFormatted(out, "<MAILTIME>%lld</MAILTIME>", user->mailTime);
  AppendFormatted(out, "<PCO>%lld</PCO>", user->pco);
  // DISPLAY starts with a literal 1, followed by each display word. Example: the words 0x10 and
  // 0xFF give "1,00000010,000000FF".
  out->append("<DISPLAY>1");
  for (uint32_t word : user->display) {
    snprintf(hex, sizeof hex, ",%08X", word);
    out->append(hex);
  }
  out->append("</DISPLAY></Quorvane></__ENV__></USERDATA></USER>\n");
}

int ExportServerUsers(void) {
  std::vector<AuthUser> users;
  // Every read failure maps to exit code 1; the reader has already logged it.
  if (ReadServerUsers(&users) != 0) return kExportFileFailed;
  std::stable_sort(users.begin(), users.end(), [](const AuthUser &a, const AuthUser &b) {
    return CompareAuthUserNames(&a, &b) < 0;
  });

  UserListFile list;
  if (OpenUserList(&list, kServerListFile) != 0) {
    WriteLogMessage(1, "Unable to open %s for writing", kServerListFile);
    return kExportFileFailed;
  }
  std::string line;
  WriteUserListText(&list, "<USERS>\n");
  for (const AuthUser &user : users) {
    if (IsBuiltInAccount(user.userName)) continue;
    line.clear();
    FormatAuthUserLine(&user, &line);
    WriteUserListText(&list, line);
  }
  WriteUserListText(&list, "</USERS>\n");
  // The close result is the export's result, and a successful export logs nothing.
  return CloseUserList(&list);
}
