/*
 * Reads the engine's validation tag file line by line and routes each key to the entry's user
 * texts, the other data or the caller's response and message buffers. JoinLine is the shared
 * appender for all of them, and a VALID line with verdict 1 or 2 ends the reading at once.
 */
#include "server/forms/tag_file.h"

#include <cstring>
#include <string>

#include <strings.h>

#include "common/strings.h"

namespace {

// The user and other field sizes bound every join into those fields.
constexpr int kUserFieldSize = 256;
constexpr int kOtherFieldSize = 2048;

// One line without its line end; false at the end of the file.
bool ReadTagLine(FILE *tag, std::string *line) {
  line->clear();
  int c = getc(tag);
  // EOF before any character means there are no more lines; a last line without an LF is still
  // returned.
  if (c == EOF) return false;
  for (; c != EOF && c != '\n'; c = getc(tag))
    if (line->size() < kTagLineMax) *line += static_cast<char>(c);
  // A CR is removed only when it ends the kept part.
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return true;
}

// Appends the value to a text of `size` bytes, after CR LF when the text is
// not empty; the whole addition or nothing.
void JoinLine(char *text, const char *value, int size) {
  // The first value goes in with no separator in front of it.
  if (text[0] == '\0') {
    SafeStringJoin(text, value, size);
    return;
  }
  std::string addition = "\r\n";
  addition += value;
  SafeStringJoin(text, addition.c_str(), size);
}

int UserKey(const std::string &key) {
  // "user3" gives 3; "USER9", "USER10" or "USER" give 0, and the line is then checked against the
  // other keys.
  if (key.size() == 5 && strncasecmp(key.c_str(), "USER", 4) == 0 && key[4] >= '1' && key[4] <= '8')
    return key[4] - '0';
  return 0;
}

}  // namespace

void AppendTagLine(char *field, const char *value) {
  if (field == nullptr || value == nullptr) return;
  JoinLine(field, value, kUserFieldSize);
}

int ReadValidationTag(FILE *tag, TagReadState *state) {
  std::string line;
  while (ReadTagLine(tag, &line)) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, colon);
    // The value is everything after the first colon, so any further colons stay in the value.
    const char *value = line.c_str() + colon + 1;
    if (int n = UserKey(key)) {
      AppendTagLine(AuthEntryUserField(state->entry, n), value);
    } else if (strcasecmp(key.c_str(), "RESPONSE") == 0) {
      // Without a response buffer, RESPONSE lines are ignored.
      if (state->response != nullptr && state->responseSize > 0)
        JoinLine(state->response, value, static_cast<int>(state->responseSize));
    } else if (strcasecmp(key.c_str(), "OTHER") == 0) {
      JoinLine(state->entry->other, value, kOtherFieldSize);
      state->otherSupplied = true;
    } else if (strcasecmp(key.c_str(), "VALID") == 0) {
      std::string verdict = value;
      // For "VALID:2:bad date" the value is "2:bad date", which gives verdict "2" and the message
      // "bad date", and the reading returns 2.
      size_t reasonAt = verdict.find(':');
      if (reasonAt != std::string::npos) {
        if (state->message != nullptr) {
          std::string reason = verdict.substr(reasonAt + 1, kTagReasonMax);
          // A reason of at most 254 characters plus its NUL fits the 256-byte message buffer.
          memcpy(state->message, reason.c_str(), reason.size() + 1);
        }
        verdict.resize(reasonAt);
      }
      // Any other verdict, such as "0:reason", leaves its reason and lets the reading go on, so a
      // later VALID line can still decide.
      if (verdict == "1") return 0;
      if (verdict == "2") return 2;
    }
  }
  return 1;
}
