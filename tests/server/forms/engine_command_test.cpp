// The commands of RUN PLENDRA and EXECUTE templates, read back by a real
// shell, and the arguments of engine-computed values.
#include "server/forms/engine_command.h"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/log_capture.h"

namespace {

// The words /bin/sh makes of a command that starts with "printf".
std::vector<std::string> ShellWords(const std::string &commandTail) {
  // printf '%s\0' prints each argument it gets followed by a NUL, so the output lists the words
  // the shell made; for example "a 'b c'" gives "a\0b c\0", which becomes {"a", "b c"}.
  std::string command = "printf '%s\\0' " + commandTail;
  FILE *pipe = popen(("/bin/sh -c " + std::string("'") +
                      [&] {
                        // Each single quote becomes '\'' (close, escaped quote, reopen), so the
                        // command reaches the inner sh -c exactly as built.
                        std::string q;
                        for (char c : command)
                          q += c == '\'' ? std::string("'\\''") : std::string(1, c);
                        return q;
                      }() +
                      "'")
                         .c_str(),
                     "r");
  std::string out;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
  pclose(pipe);
  std::vector<std::string> words;
  size_t pos = 0;
  // Every word ends in a NUL, so after the last word pos equals out.size() and the loop stops;
  // empty output gives no words.
  while (pos < out.size()) {
    size_t end = out.find('\0', pos);
    words.push_back(out.substr(pos, end - pos));
    pos = end + 1;
  }
  return words;
}

// Blanks, command substitution, backquotes, both quote kinds, a backslash, separators and a glob
// all sit in the path, so any gap in the quoting shows up as extra or changed words.
const std::string kSpool = "/h o m e/$(touch x) `y` 'q' \"d\" \\ ; & */authact.31420.spl";

TEST(EngineCommand, SpoolNameIsOneWordWhereverTheTemplatePutsIt) {
  struct {
    const char *templ;
    std::vector<std::string> words;
  } cases[] = {
      {"-x @@", {"-x", kSpool}},
      {"@@ @@", {kSpool, kSpool}},
      {"-f \"@@\"", {"-f", kSpool}},
      {"'-s=@@'", {"-s=" + kSpool}},
      {"\"pre @@ post\" @@", {"pre " + kSpool + " post", kSpool}},
      {"a@b @@@", {"a@b", kSpool + "@"}},
      {"\\\"@@", {"\"" + kSpool}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.templ);
    std::string command;
    // With no program, the command is the template alone with each "@@" replaced; "@@@" leaves a
    // trailing "@" and a lone "@" stays.
    ASSERT_TRUE(BuildEngineCommand(nullptr, c.templ, kSpool.c_str(), &command));
    EXPECT_EQ(ShellWords(command), c.words);
  }
}

TEST(EngineCommand, ProgramComesFirstAsOneWord) {
  std::string command;
  ASSERT_TRUE(BuildEngineCommand("/opt/my engine/$x;plendra", "-p @@", "/s p", &command));
  // The program is single-quoted as one word and comes before the template, separated by a blank.
  EXPECT_EQ(command, "'/opt/my engine/$x;plendra' -p '/s p'");
  ASSERT_TRUE(BuildEngineCommand(nullptr, "-p @ x", "/s", &command));
  EXPECT_EQ(command, "-p @ x");
}

TEST(EngineCommand, LimitsAndMissingArguments) {
  LogCapture log;
  std::string command = "unchanged";
  EXPECT_FALSE(BuildEngineCommand("p", nullptr, "s", &command));
  EXPECT_FALSE(BuildEngineCommand("p", "t", nullptr, &command));
  // A missing template or spool name makes the build fail, leaves the output string as it was and
  // logs nothing.
  EXPECT_EQ(command, "unchanged");
  EXPECT_EQ(log.Text(), "");
  // With a program of 9 characters and its blank the template may have
  // 2037 characters; the whole command at most 2047 as written.
  EXPECT_TRUE(BuildEngineCommand("123456789", std::string(2037, 't').c_str(), "s", &command));
  EXPECT_FALSE(BuildEngineCommand("123456789", std::string(2038, 't').c_str(), "s", &command));
  EXPECT_TRUE(BuildEngineCommand(nullptr, std::string(2047, 't').c_str(), "s", &command));
  EXPECT_FALSE(BuildEngineCommand(nullptr, std::string(2048, 't').c_str(), "s", &command));
  // The limit counts the spool name that replaces "@@": 2000 template characters plus 47 pass, and
  // 48 are refused.
  EXPECT_TRUE(BuildEngineCommand(nullptr, (std::string(2000, 't') + "@@").c_str(),
                                 std::string(47, 's').c_str(), &command));
  EXPECT_FALSE(BuildEngineCommand(nullptr, (std::string(2000, 't') + "@@").c_str(),
                                  std::string(48, 's').c_str(), &command));
  // Only the builds refused for length write this message.
  EXPECT_NE(log.Text().find("Cannot created cmd as it exceeds 2047 characters"), std::string::npos);
}

TEST(EngineCommand, ArgumentsOfAComputedValue) {
  struct {
    const char *text;
    std::vector<std::string> args;
  } cases[] = {
      {"-x", {"-x"}},
      {"  -a\t-b  c ", {"-a", "-b", "c"}},
      {"-f \"a b\" x\"y z\"", {"-f", "a b", "xy z"}},
      {"\"\"", {""}},
      {"$(touch x);`y` *", {"$(touch", "x);`y`", "*"}},
      {"", {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    // Blanks and tabs separate the arguments. Double quotes group words and are dropped even
    // mid-word, and shell characters stay literal. Empty text gives no argument, but "" gives one
    // empty argument.
    EXPECT_EQ(SplitEngineArguments(c.text), c.args);
  }
}

}  // namespace
