#include "server/log/inifile.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Reads the next line into buffer (at most kIniLineMax characters), without
// its line end, trimmed of blanks and tabs. Gives a pointer into buffer, or
// nullptr at the end of the file.
char *NextLine(FILE *file, char *buffer, int size) {
  if (fgets(buffer, size, file) == nullptr) return nullptr;
  size_t n = strlen(buffer);
  if (n > 0 && buffer[n - 1] == '\n') buffer[--n] = '\0';
  if (n > 0 && buffer[n - 1] == '\r') buffer[--n] = '\0';
  while (n > 0 && IsBlank(buffer[n - 1])) buffer[--n] = '\0';
  char *start = buffer;
  while (IsBlank(*start)) start++;
  return start;
}

bool IsSectionHeader(const char *line, size_t length) { return length >= 2 && line[0] == '[' && line[length - 1] == ']'; }

bool SectionNameIs(const char *line, const char *section) {
  size_t length = strlen(line);
  if (!IsSectionHeader(line, length)) return false;
  size_t nameLength = length - 2;
  return strlen(section) == nameLength && strncasecmp(line + 1, section, nameLength) == 0;
}

// Positions the file just behind the section's header line.
bool SeekSection(FILE *file, const char *section) {
  char buffer[kIniLineMax + 1];
  rewind(file);
  for (char *line; (line = NextLine(file, buffer, sizeof buffer)) != nullptr;) {
    if (SectionNameIs(line, section)) return true;
  }
  return false;
}

// The value of the key in the current section, or nullptr.
char *FindKey(FILE *file, const char *section, const char *key) {
  if (!SeekSection(file, section)) return nullptr;
  char buffer[kIniLineMax + 1];
  size_t keyLength = strlen(key);
  for (char *line; (line = NextLine(file, buffer, sizeof buffer)) != nullptr;) {
    size_t length = strlen(line);
    if (length == 0 || line[0] == ';') continue;
    if (IsSectionHeader(line, length)) return nullptr;
    char *equals = strchr(line, '=');
    if (equals == nullptr) continue;
    if (static_cast<size_t>(equals - line) != keyLength || strncasecmp(line, key, keyLength) != 0) continue;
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

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

int IniSectionExists(FILE *file, const char *section) { return SeekSection(file, section) ? 1 : 0; }

char *GetIniString(FILE *file, const char *section, const char *key) { return FindKey(file, section, key); }

int GetIniInt(FILE *file, const char *section, const char *key, int defaultValue) {
  char *value = FindKey(file, section, key);
  int result = defaultValue;
  if (value != nullptr && value[0] != '\0') result = atoi(value);
  free(value);
  return result;
}

int GetIniAtoi(FILE *file, const char *section, const char *key, int defaultValue) {
  char *value = FindKey(file, section, key);
  int result = value != nullptr ? atoi(value) : defaultValue;
  free(value);
  return result;
}

char *DecodeBase64(const char *text, size_t *length) {
  size_t n = strlen(text);
  if (n % 4 != 0) return nullptr;
  char *out = static_cast<char *>(calloc(n / 4 * 3 + 1, 1));
  if (out == nullptr) return nullptr;
  size_t used = 0;
  for (size_t i = 0; i < n; i += 4) {
    bool last = i + 4 == n;
    int v[4];
    int padding = 0;
    for (int k = 0; k < 4; k++) {
      char c = text[i + k];
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        padding++;
        continue;
      }
      // A character after "=" or outside the alphabet.
      v[k] = padding > 0 ? -1 : Base64Value(c);
      if (v[k] < 0) {
        free(out);
        return nullptr;
      }
    }
    uint32_t bits = static_cast<uint32_t>(v[0]) << 18 | static_cast<uint32_t>(v[1]) << 12 |
                    static_cast<uint32_t>(v[2]) << 6 | static_cast<uint32_t>(v[3]);
    out[used++] = static_cast<char>(bits >> 16);
    if (padding < 2) out[used++] = static_cast<char>(bits >> 8);
    if (padding < 1) out[used++] = static_cast<char>(bits);
  }
  out[used] = '\0';
  if (length != nullptr) *length = used;
  return out;
}

char *GetPasswordValue(FILE *file, const char *section, const char *key, int *error) {
  char *value = FindKey(file, section, key);
  if (value == nullptr) return nullptr;
  if (strncmp(value, "PLAIN:", 6) == 0) {
    memmove(value, value + 6, strlen(value + 6) + 1);
    return value;
  }
  if (strncmp(value, "B64:", 4) == 0) {
    char *decoded = DecodeBase64(value + 4, nullptr);
    free(value);
    if (decoded == nullptr && error != nullptr) *error = 1;
    return decoded;
  }
  return value;
}
