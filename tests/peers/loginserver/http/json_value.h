// A small JSON reader for the proxy stand-in: objects, arrays, strings
// (with the common escapes), numbers kept as their text, true/false/null.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace loginserver {

struct JsonValue {
  enum Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Null;
  std::string text;                                        // String, or the Number's text
  std::vector<JsonValue> items;                            // Array
  std::vector<std::pair<std::string, JsonValue>> members;  // Object, in order
  const JsonValue *Find(const std::string &key) const;
};

// False (with a reason) unless the whole text is one JSON value.
bool ParseJson(const std::string &text, JsonValue &out, std::string &error);

}  // namespace loginserver
