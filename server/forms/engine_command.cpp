/*
 * Builds a shell command by copying an administrator's template character by character while
 * tracking whether the shell would be in single quotes, double quotes or neither, so each "@@"
 * gets the spool name quoted for that place. plainLength counts the command as written, with the
 * spool name unquoted, and only it is checked against kEngineCommandMax. SplitEngineArguments
 * stands apart: a small word splitter for rule parameters.
 */
#include "server/forms/engine_command.h"

#include <cstring>

#include "common/logline.h"
#include "platform/process.h"

namespace {

// Shell quoting in force at the current template position.
enum class Quoting { None, Single, Double };

// The value as it must stand inside double quotes.
std::string DoubleQuoted(const std::string &value) {
  std::string out;
  for (char c : value) {
    // Inside double quotes only these four characters keep a special meaning, so each one gets a
    // backslash.
    if (c == '"' || c == '\\' || c == '$' || c == '`') out += '\\';
    out += c;
  }
  return out;
}

void RefuseCommand() { WriteLogMessage(0, "Cannot created cmd as it exceeds 2047 characters"); }

}  // namespace

bool BuildEngineCommand(const char *program, const char *templ, const char *spoolName,
                        std::string *command) {
  if (templ == nullptr || spoolName == nullptr || command == nullptr) return false;
  size_t programLength = program != nullptr ? strlen(program) + 1 : 0;
  // programLength counts the program and its blank. A 10-character program makes 11, and the
  // template must then be under 2037 characters.
  if (programLength >= kEngineCommandMax + 1 ||
      strlen(templ) >= kEngineCommandMax + 1 - programLength) {
    RefuseCommand();
    return false;
  }
  size_t plainLength = programLength;
  std::string out;
  if (program != nullptr) out = ShellQuote(program) + " ";
  Quoting quoting = Quoting::None;
  std::string spool = spoolName;
  for (const char *p = templ; *p != '\0'; ++p) {
    // Each "@@" adds the spool name's raw length. Inside single quotes the template's quote is
    // closed, the quoted name put in, and the quote reopened.
    if (p[0] == '@' && p[1] == '@') {
      plainLength += spool.size();
      if (quoting == Quoting::None)
        out += ShellQuote(spool);
      else if (quoting == Quoting::Single)
        out += "'" + ShellQuote(spool) + "'";
      else
        out += DoubleQuoted(spool);
      ++p;
      continue;
    }
    ++plainLength;
    char c = *p;
    out += c;
    // Inside single quotes a backslash means nothing, and only another single quote ends the run.
    if (quoting == Quoting::Single) {
      if (c == '\'') quoting = Quoting::None;
    } else if (c == '\\' && p[1] != '\0') {
      out += *++p;  // an escaped character keeps its meaning, whatever it is
      ++plainLength;
    } else if (c == '"') {
      quoting = quoting == Quoting::Double ? Quoting::None : Quoting::Double;
    } else if (c == '\'' && quoting == Quoting::None) {
      quoting = Quoting::Single;
    }
  }
  if (plainLength > kEngineCommandMax) {
    RefuseCommand();
    return false;
  }
  *command = out;
  return true;
}

// Quotes toggle grouping and are dropped, but a pair of them still makes a word: a "b c" "" gives
// a, b c and an empty argument.
std::vector<std::string> SplitEngineArguments(const std::string &text) {
  std::vector<std::string> args;
  std::string current;
  bool inWord = false;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inWord) args.push_back(current);
      current.clear();
      inWord = false;
    } else {
      current += c;
      inWord = true;
    }
  }
  if (inWord) args.push_back(current);
  return args;
}
