#include "tests/peers/formsengine/control.h"

#include <cstdlib>
#include <vector>

#include <strings.h>

namespace formsengine {

namespace {

// Returns the value of one hex digit in either case, or -1 for any other character, so callers can
// test both digits before decoding.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The lines of one section, or none when the section is absent.
bool SectionLines(const std::string &text, const std::string &name,
                  std::vector<std::string> *lines) {
  // A section named twice has the lines of both gathered in order. Lines before the first header
  // belong to no section. "found" is true for a header even with no lines under it.
  bool inSection = false;
  bool found = false;
  size_t pos = 0;
  // The <= lets a last line without '\n' be read. Text ending in '\n' yields one final empty line.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    pos = end + 1;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      inSection = strcasecmp(line.substr(1, line.size() - 2).c_str(), name.c_str()) == 0;
      found = found || inSection;
      continue;
    }
    if (inSection) lines->push_back(line);
  }
  return found;
}

}  // namespace

// Example: "a\x41b" gives "aAb". A lone trailing backslash, "\q", or "\x4" with too few hex digits
// is copied as written.
std::string DecodeEscapes(const std::string &value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c != '\\' || i + 1 >= value.size()) {
      out += c;
      continue;
    }
    char e = value[i + 1];
    if (e == 'n')
      out += '\n';
    else if (e == 'r')
      out += '\r';
    else if (e == 't')
      out += '\t';
    else if (e == 'f')
      out += '\f';
    else if (e == '\\')
      out += '\\';
    else if (e == 'x' && i + 3 < value.size() && HexValue(value[i + 2]) >= 0 &&
             HexValue(value[i + 3]) >= 0) {
      out += static_cast<char>(HexValue(value[i + 2]) * 16 + HexValue(value[i + 3]));
      // Together with the ++i below, this skips the 'x' and both digits.
      i += 2;
    } else {
      out += c;
      out += e;
    }
    ++i;
  }
  return out;
}

// exit and sleep keep their last value, while repeated tag, grid, text or log lines are joined in
// order. Giving such a key at all sets its write flag, even with an empty value.
JobInstructions FindInstructions(const std::string &controlText, const std::string &job) {
  JobInstructions result;
  std::vector<std::string> lines;
  // A job section takes the place of "[*]" entirely, so nothing from "[*]" is merged into it.
  if (!SectionLines(controlText, job, &lines)) SectionLines(controlText, "*", &lines);
  for (const std::string &line : lines) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    std::string value = DecodeEscapes(line.substr(eq + 1));
    if (key == "exit") {
      result.exitStatus = atoi(value.c_str());
    } else if (key == "sleep") {
      result.sleepMs = atoi(value.c_str());
    } else if (key == "tag") {
      result.writeTag = true;
      result.tag += value;
    } else if (key == "grid") {
      result.writeGrid = true;
      result.grid += value;
    } else if (key == "text") {
      result.writeText = true;
      result.text += value;
    } else if (key == "log") {
      result.writeLog = true;
      result.log += value;
    }
  }
  return result;
}

}  // namespace formsengine
