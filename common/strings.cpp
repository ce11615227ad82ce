#include "common/strings.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/logline.h"
#include "common/safefile.h"

namespace {

const int kMaxDayOfMonth[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool IsLeapYear(long long year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Floor division, so that negative fields borrow from the next larger unit.
long long FloorDiv(long long a, long long b) {
  long long q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) q--;
  return q;
}

// Days from 1970-01-01 to the first of the given month (month 0 to 11).
long long DaysFromEpoch(long long year, int month) {
  // Counted from March so that the leap day ends the counting year.
  long long y = month < 2 ? year - 1 : year;
  long long era = FloorDiv(y, 400);
  long long yearOfEra = y - era * 400;
  int shifted = month < 2 ? month + 10 : month - 2;
  long long dayOfYear = (153 * shifted + 2) / 5;
  long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

bool IsAsciiLetterOrDigit(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

const int kXmlEscapeLimit = 16370;
const size_t kPrintfFormatSize = 16384;

char g_xmlEscapeResult[16384];
// Every byte can grow to six characters.
char g_xmlPrintfResult[kPrintfFormatSize * 6];

}  // namespace

char *UpperCaseString(char *text) {
  if (text == nullptr) return nullptr;
  for (char *p = text; *p != '\0'; p++) {
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  }
  return text;
}

char *TrimBlanks(char *text) {
  if (text == nullptr) return nullptr;
  while (*text == ' ' || *text == '\t') text++;
  size_t n = strlen(text);
  while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t')) text[--n] = '\0';
  return text;
}

int StringToInt(const char *text) {
  if (text == nullptr) return 0;
  const char *p = text;
  bool negative = false;
  if (*p == '-') {
    negative = true;
    p++;
  }
  if (*p == '\0') return 0;
  // Unsigned arithmetic: overflow wraps instead of being undefined.
  unsigned value = 0;
  for (; *p != '\0'; p++) {
    if (*p < '0' || *p > '9') return 0;
    value = value * 10u + static_cast<unsigned>(*p - '0');
  }
  if (negative) value = 0u - value;
  return static_cast<int>(value);
}

char *SafeStringCopy(char *dest, const char *source, unsigned size) {
  if (dest == nullptr) return nullptr;
  // A field of no bytes has no room even for the NUL.
  if (size == 0) return dest;
  if (source == nullptr) {
    memset(dest, 0, size);
    return dest;
  }
  size_t len = strnlen(source, size);
  if (len >= size) {
    memcpy(dest, source, size - 1);
    dest[size - 1] = '\0';
    WriteLogMessage(0, "%s exceeds %d, truncating to >\n%s", source, static_cast<int>(size - 1),
                    dest);
    return dest;
  }
  memcpy(dest, source, len);
  memset(dest + len, 0, size - len);
  return dest;
}

char *SafeStringJoin(char *dest, const char *text, int size) {
  if (dest == nullptr || text == nullptr) return nullptr;
  size_t destLen = strlen(dest);
  size_t textLen = strlen(text);
  if (size > 0 && destLen + textLen < static_cast<size_t>(size)) {
    memcpy(dest + destLen, text, textLen + 1);
    return dest;
  }
  WriteLogMessage(0, "Tried to join %s and %s into a %d size string", dest, text, size - 1);
  return dest;
}

int DoesFileExist(const char *path) {
  if (path == nullptr) return 0;
  if (access(path, F_OK) == 0) return 1;
  return errno != ENOENT ? 1 : 0;
}

uint32_t GetFileModifiedTime(const char *path) {
  if (path == nullptr || path[0] == '\0') return 0;
  struct stat st;
  if (stat(path, &st) != 0) return 0;
  return static_cast<uint32_t>(st.st_mtime);
}

void *ReadFileIntoMemory(const char *path, unsigned *length) {
  if (length != nullptr) *length = 0;
  int fd = path != nullptr ? OpenRegularFile(path, O_RDONLY) : -1;
  if (fd < 0) {
    if (path == nullptr) errno = EINVAL;
    WriteLogMessage(1, "Cannot open file %s", path != nullptr ? path : "(null)");
    return nullptr;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    WriteLogMessage(1, "Unable to read %s into memory", path);
    close(fd);
    return nullptr;
  }
  if (st.st_size == 0) {
    close(fd);
    return EMPTY_FILE_MARKER;
  }
  if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) >= UINT_MAX) {
    errno = EFBIG;
    WriteLogMessage(1, "Unable to create buffer for %s", path);
    close(fd);
    return nullptr;
  }
  size_t size = static_cast<size_t>(st.st_size);
  // One NUL beyond the content so that text files can be scanned safely.
  unsigned char *buffer = static_cast<unsigned char *>(calloc(size + 1, 1));
  if (buffer == nullptr) {
    WriteLogMessage(1, "Unable to create buffer for %s", path);
    close(fd);
    return nullptr;
  }
  size_t got = 0;
  while (got < size) {
    ssize_t n = read(fd, buffer + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;  // the file shrank while being read
      WriteLogMessage(1, "Unable to read %s into memory", path);
      free(buffer);
      close(fd);
      return nullptr;
    }
    got += static_cast<size_t>(n);
  }
  close(fd);
  if (length != nullptr) *length = static_cast<unsigned>(size);
  return buffer;
}

int StoreFile(const char *path, void *buffer, int length, int freeBuffer) {
  // The empty-file marker and a length-0 buffer are never freed.
  bool mayFree = freeBuffer && length != 0 && buffer != nullptr && buffer != EMPTY_FILE_MARKER;
  if (path == nullptr || length < 0 || (buffer == nullptr && length > 0)) {
    errno = EINVAL;
    int err = errno;
    WriteLogMessage(1, "Cannot open '%s' to store file: WinErr %d",
                    path != nullptr ? path : "(null)", err);
    if (mayFree) free(buffer);
    return -1;
  }

  // A symbolic link is followed, so that the file it names is replaced
  // rather than the link itself.
  char *resolved = nullptr;
  struct stat linkStat;
  if (lstat(path, &linkStat) == 0 && S_ISLNK(linkStat.st_mode)) {
    resolved = realpath(path, nullptr);
    if (resolved != nullptr) path = resolved;
  }

  // Written beside the target, synced and renamed into place, so a failed
  // write never leaves the old file truncated. The temporary file is
  // always a new one of our own, with the old file's mode.
  std::string tmpPath;
  int fd = CreateTempFileBeside(path, &tmpPath);
  if (fd < 0) {
    int err = errno;
    WriteLogMessage(1, "Cannot open '%s' to store file: WinErr %d", path, err);
    free(resolved);
    if (mayFree) free(buffer);
    return -1;
  }

  bool ok = WriteAllBytes(fd, buffer, static_cast<size_t>(length));
  int err = errno;
  if (!ok) {
    close(fd);
    unlink(tmpPath.c_str());
  } else if (CommitTempFile(fd, tmpPath.c_str(), path) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    errno = err;
    WriteLogMessage(1, "Cannot write %d bytes of file to '%s': WinErr %d", length, path, err);
  }
  free(resolved);
  if (mayFree) free(buffer);
  return ok ? length : -1;
}

int IsValidUTF8(const char *text) {
  if (text == nullptr) return 1;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  while (*p != 0) {
    int follow;
    if (*p < 0x80)
      follow = 0;
    else if ((*p & 0xE0) == 0xC0)
      follow = 1;
    else if ((*p & 0xF0) == 0xE0)
      follow = 2;
    else if ((*p & 0xF8) == 0xF0)
      follow = 3;
    else
      return 0;
    p++;
    for (int i = 0; i < follow; i++, p++) {
      if ((*p & 0xC0) != 0x80) return 0;
    }
  }
  return 1;
}

const char *XMLEscape(const char *text) {
  if (text == nullptr) return nullptr;
  bool utf8 = IsValidUTF8(text) != 0;
  int written = 0;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  // Each step adds at most six characters, so the buffer cannot overflow.
  for (; *p != 0 && written < kXmlEscapeLimit; p++) {
    const char *entity = nullptr;
    switch (*p) {
      case '&': entity = "&amp;"; break;
      case '"': entity = "&quot;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '\'': entity = "&apos;"; break;
      default: break;
    }
    char *out = g_xmlEscapeResult + written;
    if (entity != nullptr) {
      size_t n = strlen(entity);
      memcpy(out, entity, n);
      written += static_cast<int>(n);
    } else if (utf8 || IsAsciiLetterOrDigit(*p)) {
      *out = static_cast<char>(*p);
      written++;
    } else {
      written +=
          snprintf(out, sizeof g_xmlEscapeResult - written, "&#%u;", static_cast<unsigned>(*p));
    }
  }
  if (written >= kXmlEscapeLimit) return nullptr;
  g_xmlEscapeResult[written] = '\0';
  return g_xmlEscapeResult;
}

const char *XMLEscapePrintf(const char *format, ...) {
  if (format == nullptr) return nullptr;
  char formatted[kPrintfFormatSize];
  va_list args;
  va_start(args, format);
  vsnprintf(formatted, sizeof formatted, format, args);
  va_end(args);

  size_t written = 0;
  const size_t room = sizeof g_xmlPrintfResult - 1;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(formatted); *p != 0; p++) {
    if (*p == '&' || *p == '<' || *p == '>' || *p >= 0x80) {
      // Stop before an entity that would not fit.
      if (written + 6 > room) break;
      snprintf(g_xmlPrintfResult + written, 7, "&#%03u;", static_cast<unsigned>(*p));
      written += 6;
    } else {
      if (written + 1 > room) break;
      g_xmlPrintfResult[written++] = static_cast<char>(*p);
    }
  }
  g_xmlPrintfResult[written] = '\0';
  return g_xmlPrintfResult;
}

int ClampDayOfMonth(int day, int month, int year) {
  if (month < 1) month = 1;
  if (month > 12) month = 12;
  int bound = kMaxDayOfMonth[month - 1];
  if (day < 1) day = 1;
  if (day > bound) day = bound;
  if (month == 2 && day == 29 && !IsLeapYear(year)) day = 28;
  return day;
}

void ClampTmDate(struct tm *date) {
  if (date == nullptr) return;
  if (date->tm_mon < 0) date->tm_mon = 0;
  if (date->tm_mon > 11) date->tm_mon = 11;
  date->tm_mday = ClampDayOfMonth(date->tm_mday, date->tm_mon + 1, date->tm_year + 1900);
}

uint32_t MakeUTCTime(struct tm *date) {
  if (date == nullptr) return 0;
  long long year = date->tm_year;
  if (year < 70) year += 100;  // two-digit years 00 to 69 mean 2000 to 2069
  year += 1900;

  // Every field counts linearly, so fields outside their ranges (above or
  // below) carry into the larger units; months go into years by floor
  // division so that no month index leaves 0 to 11.
  long long month = date->tm_mon;
  year += FloorDiv(month, 12);
  month -= FloorDiv(month, 12) * 12;

  long long days =
      DaysFromEpoch(year, static_cast<int>(month)) + (static_cast<long long>(date->tm_mday) - 1);
  long long seconds = days * 86400 + static_cast<long long>(date->tm_hour) * 3600 +
                      static_cast<long long>(date->tm_min) * 60 + date->tm_sec;
  uint32_t result = static_cast<uint32_t>(static_cast<unsigned long long>(seconds));

  time_t t = static_cast<time_t>(result);
  struct tm refilled;
  if (gmtime_r(&t, &refilled) != nullptr)
    *date = refilled;
  else
    memset(date, 0, sizeof *date);
  return result;
}
