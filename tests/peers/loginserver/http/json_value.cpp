/*
 * Parses a JSON text into a JsonValue tree with a recursive-descent Reader that walks one string
 * by index and keeps the first error together with its offset. ParseJson clears the output, reads
 * one value, then allows only whitespace after it. Find looks up an object's member by key.
 */
#include "tests/peers/loginserver/http/json_value.h"

#include <cstdlib>
#include <initializer_list>

namespace loginserver {

namespace {

// The Reader keeps a reference to the text, so the text must outlive it; p is the read position,
// and Fail sets error only once.
struct Reader {
  const std::string &s;
  size_t p = 0;
  std::string error;

  void Space() {
    while (p < s.size() && (s[p] == ' ' || s[p] == '\t' || s[p] == '\n' || s[p] == '\r')) ++p;
  }
  // Only the first reason is kept, so outer callers that fail after a nested failure do not
  // overwrite it; for example "expected string at 5".
  bool Fail(const char *why) {
    if (error.empty()) error = std::string(why) + " at " + std::to_string(p);
    return false;
  }
  bool String(std::string &out) {
    if (p >= s.size() || s[p] != '"') return Fail("expected string");
    ++p;
    while (p < s.size() && s[p] != '"') {
      char c = s[p++];
      if (c != '\\') {
        out += c;
        continue;
      }
      if (p >= s.size()) return Fail("bad escape");
      char e = s[p++];
      switch (e) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
          if (p + 4 > s.size()) return Fail("bad \\u");
          long v = strtol(s.substr(p, 4).c_str(), nullptr, 16);
          p += 4;
          out += char(v & 0xFF);
          break;
        }
        // Any other escaped character is copied as itself. This covers quote, backslash and slash.
        default: out += e;
      }
    }
    if (p >= s.size()) return Fail("unterminated string");
    ++p;
    return true;
  }
  bool Value(JsonValue &v, int depth) {
    // The depth cap of 64 bounds the recursion on deeply nested input.
    if (depth > 64) return Fail("too deep");
    Space();
    if (p >= s.size()) return Fail("unexpected end");
    char c = s[p];
    if (c == '{') {
      v.kind = JsonValue::Object;
      ++p;
      Space();
      if (p < s.size() && s[p] == '}') {
        ++p;
        return true;
      }
      // Members are appended in document order and duplicate keys are all kept; Find returns the
      // first of them.
      for (;;) {
        Space();
        std::string key;
        if (!String(key)) return false;
        Space();
        if (p >= s.size() || s[p] != ':') return Fail("expected :");
        ++p;
        JsonValue member;
        if (!Value(member, depth + 1)) return false;
        v.members.emplace_back(key, member);
        Space();
        if (p < s.size() && s[p] == ',') {
          ++p;
          continue;
        }
        if (p < s.size() && s[p] == '}') {
          ++p;
          return true;
        }
        return Fail("expected , or }");
      }
    }
    if (c == '[') {
      v.kind = JsonValue::Array;
      ++p;
      Space();
      if (p < s.size() && s[p] == ']') {
        ++p;
        return true;
      }
      for (;;) {
        JsonValue item;
        if (!Value(item, depth + 1)) return false;
        v.items.push_back(item);
        Space();
        if (p < s.size() && s[p] == ',') {
          ++p;
          continue;
        }
        if (p < s.size() && s[p] == ']') {
          ++p;
          return true;
        }
        return Fail("expected , or ]");
      }
    }
    if (c == '"') {
      v.kind = JsonValue::String;
      return String(v.text);
    }
    // Numbers are not checked: a run of digits, signs, dots and exponent letters is kept as text,
    // so "+5" or "1-2" is accepted as Number text.
    if (c == '-' || c == '+' || (c >= '0' && c <= '9')) {
      v.kind = JsonValue::Number;
      size_t start = p++;
      while (p < s.size() && ((s[p] >= '0' && s[p] <= '9') || s[p] == '.' || s[p] == 'e' ||
                              s[p] == 'E' || s[p] == '-' || s[p] == '+'))
        ++p;
      v.text = s.substr(start, p - start);
      return true;
    }
    // Keywords match by prefix, so "nullx" reads null and leaves "x". That leftover then fails as
    // trailing text, or as a missing separator inside a container.
    for (const char *word : {"true", "false", "null"}) {
      size_t n = std::char_traits<char>::length(word);
      if (s.compare(p, n, word) == 0) {
        v.kind = word[0] == 'n' ? JsonValue::Null : JsonValue::Bool;
        v.text = word;
        p += n;
        return true;
      }
    }
    return Fail("unexpected character");
  }
};

}  // namespace

// The search scans members in order; a non-object has no members, so it gives nullptr.
const JsonValue *JsonValue::Find(const std::string &key) const {
  for (const auto &m : members)
    if (m.first == key) return &m.second;
  return nullptr;
}

bool ParseJson(const std::string &text, JsonValue &out, std::string &error) {
  Reader r{text, 0, {}};
  out = JsonValue();
  if (!r.Value(out, 0)) {
    error = r.error;
    return false;
  }
  // After the single value only whitespace may remain; "1 2" fails with "trailing text".
  r.Space();
  if (r.p != text.size()) {
    error = "trailing text";
    return false;
  }
  return true;
}

}  // namespace loginserver
