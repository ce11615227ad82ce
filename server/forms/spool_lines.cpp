/*
 * Builds the keyed lines of spool files as strings and writes raw bytes to spool streams,
 * reporting each write as 0 or -1.
 */
#include "server/forms/spool_lines.h"

#include <cstddef>
#include <cstring>

std::string SpoolLine(const char *key, const char *value, const char *lineEnd) {
  std::string line = key;
  // A null value is treated as empty; "a\r\nb" becomes "ab", so client text stays on a single
  // line.
  for (const char *p = value != nullptr ? value : ""; *p != '\0'; ++p)
    if (*p != '\r' && *p != '\n' && *p != '\f') line += *p;
  line += lineEnd;
  return line;
}

std::string SpoolFreeText(const std::string &text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\f') out += c;
  return out;
}

std::string SpoolNumberLine(const char *key, long value, const char *lineEnd) {
  return SpoolLine(key, std::to_string(value).c_str(), lineEnd);
}

std::string KeyedLines(const char *key, const char *text) {
  std::string out;
  const std::string kept = SpoolFreeText(text);
  const char *start = kept.c_str();
  for (;;) {
    const char *end = strchr(start, '\n');
    size_t length = end != nullptr ? size_t(end - start) : strlen(start);
    // Only a CR directly before an LF is dropped; a CR at the very end of the text, with no LF
    // after it, is kept.
    if (end != nullptr && length > 0 && start[length - 1] == '\r') --length;
    out += key;
    out += ':';
    out.append(start, length);
    out += '\n';
    // "a\nb\n" with key "k" gives "k:a\n", "k:b\n" and then an empty "k:\n".
    if (end == nullptr) break;
    start = end + 1;
  }
  return out;
}

int WriteSpoolBytes(FILE *stream, const char *bytes, size_t length) {
  // A zero length returns 0 without touching the stream, so bytes may be null then.
  if (length == 0) return 0;
  return fwrite(bytes, 1, length, stream) == length ? 0 : -1;
}

int WriteSpoolText(FILE *stream, const char *text) {
  // A null text writes nothing and succeeds.
  return text == nullptr ? 0 : WriteSpoolBytes(stream, text, strlen(text));
}

int WriteSpoolString(FILE *stream, const std::string &bytes) {
  return WriteSpoolBytes(stream, bytes.data(), bytes.size());
}
