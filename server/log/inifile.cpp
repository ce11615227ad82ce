#include "server/log/inifile.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <strings.h>

#include "common/base64.h"
#include "common/logline.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Reads the next line into buffer (which holds kIniLineMax + 2 bytes),
// without its line end, trimmed of blanks and tabs. A line longer than
// kIniLineMax characters is skipped whole, so that no part of it can be
// taken for a line of its own. Gives a pointer into buffer, or nullptr at
// the end of the file.
char *NextLine(FILE *file, char *buffer) {
  for (;;) {
    size_t n = 0;
    bool overlong = false;
    int c = getc(file);
    if (c == EOF) return nullptr;
    for (; c != EOF && c != '\n'; c = getc(file)) {
      if (n < static_cast<size_t>(kIniLineMax) + 1)
        buffer[n++] = static_cast<char>(c);  // one more than fits, for a CR
      else
        overlong = true;
    }
    if (n > 0 && buffer[n - 1] == '\r') --n;
    if (overlong || n > static_cast<size_t>(kIniLineMax)) continue;
    buffer[n] = '\0';
    n = strlen(buffer);  // a NUL inside the line ends its text
    while (n > 0 && IsBlank(buffer[n - 1])) buffer[--n] = '\0';
    char *start = buffer;
    while (IsBlank(*start)) start++;
    return start;
  }
}

bool IsSectionHeader(const char *line, size_t length) {
  return length >= 2 && line[0] == '[' && line[length - 1] == ']';
}

bool SectionNameIs(const char *line, const char *section) {
  size_t length = strlen(line);
  if (!IsSectionHeader(line, length)) return false;
  size_t nameLength = length - 2;
  return strlen(section) == nameLength && strncasecmp(line + 1, section, nameLength) == 0;
}

// Positions the file just behind the section's header line.
bool SeekSection(FILE *file, const char *section) {
  char buffer[kIniLineMax + 2];
  rewind(file);
  for (char *line; (line = NextLine(file, buffer)) != nullptr;) {
    if (SectionNameIs(line, section)) return true;
  }
  return false;
}

// The value of the key in the current section, or nullptr.
char *FindKey(FILE *file, const char *section, const char *key) {
  if (!SeekSection(file, section)) return nullptr;
  char buffer[kIniLineMax + 2];
  size_t keyLength = strlen(key);
  for (char *line; (line = NextLine(file, buffer)) != nullptr;) {
    size_t length = strlen(line);
    if (length == 0 || line[0] == ';') continue;
    if (IsSectionHeader(line, length)) return nullptr;
    char *equals = strchr(line, '=');
    if (equals == nullptr) continue;
    if (static_cast<size_t>(equals - line) != keyLength || strncasecmp(line, key, keyLength) != 0)
      continue;
    char *value = equals + 1;
    size_t valueLength = strlen(value);
    if (valueLength >= 2 && value[0] == '"' && value[valueLength - 1] == '"') {
      value[valueLength - 1] = '\0';
      value++;
    }
    return strdup(value);
  }
  return nullptr;
}

}  // namespace

int IniSectionExists(FILE *file, const char *section) { return SeekSection(file, section) ? 1 : 0; }

char *GetIniString(FILE *file, const char *section, const char *key) {
  return FindKey(file, section, key);
}

int ParseIniNumber(const char *text, int *value) {
  const char *p = text;
  while (IsBlank(*p)) p++;
  if (*p == '-') return -1;
  if (*p == '+') p++;
  if (*p < '0' || *p > '9') return -1;
  long long n = 0;
  for (; *p >= '0' && *p <= '9'; p++) {
    n = n * 10 + (*p - '0');
    if (n > INT_MAX) return -1;
  }
  while (IsBlank(*p)) p++;
  if (*p != '\0') return -1;
  *value = static_cast<int>(n);
  return 0;
}

namespace {

// A present value that is not a number of 0 or more keeps the default,
// with one line that names the key (never "silently 0" or "never").
int NumberOrDefault(const char *section, const char *key, const char *value, int defaultValue) {
  int result = 0;
  if (ParseIniNumber(value, &result) == 0) return result;
  WriteLogMessage(0,
                  "Setting %s in section %s is not a whole number of 0 or more (\"%s\"): using %d",
                  key, section, value, defaultValue);
  return defaultValue;
}

}  // namespace

int GetIniInt(FILE *file, const char *section, const char *key, int defaultValue) {
  char *value = FindKey(file, section, key);
  int result = defaultValue;
  if (value != nullptr && value[0] != '\0')
    result = NumberOrDefault(section, key, value, defaultValue);
  free(value);
  return result;
}

int GetIniAtoi(FILE *file, const char *section, const char *key, int defaultValue) {
  char *value = FindKey(file, section, key);
  int result = defaultValue;
  if (value != nullptr)
    result = value[0] == '\0' ? 0 : NumberOrDefault(section, key, value, defaultValue);
  free(value);
  return result;
}

char *GetPasswordValue(FILE *file, const char *section, const char *key, int *error) {
  char *value = FindKey(file, section, key);
  if (value == nullptr) return nullptr;
  if (strncmp(value, "PLAIN:", 6) == 0) {
    memmove(value, value + 6, strlen(value + 6) + 1);
    return value;
  }
  if (strncmp(value, "B64:", 4) == 0) {
    memmove(value, value + 4, strlen(value + 4) + 1);
    size_t length = 0;
    if (Base64DecodeInPlace(value, &length) != 0) {
      free(value);
      if (error != nullptr) *error = 1;
      return nullptr;
    }
    return value;
  }
  return value;
}
