// Test helper: what a forms-engine spool says about the entries in it, read
// from the spool's lines ("key:value", an entry record's ActionedBy line
// just after its Action line), never by the code that writes them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace orvixtest {

// The ActionedBy value of each entry record of a spool, in order; "-" for
// a record without the line.
inline std::vector<std::string> ActionedByOfEachEntry(const std::string &spool) {
  const std::string action = "\nAction:", key = "ActionedBy:";
  std::vector<std::string> names;
  for (size_t at = spool.find(action); at != std::string::npos; at = spool.find(action, at + 1)) {
    size_t line = spool.find('\n', at + 1) + 1;
    if (line == 0 || spool.compare(line, key.size(), key) != 0) {
      names.push_back("-");
      continue;
    }
    size_t end = spool.find('\n', line);
    names.push_back(spool.substr(line + key.size(), end - line - key.size()));
  }
  return names;
}

}  // namespace orvixtest
