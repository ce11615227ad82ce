// The shared library exports exactly the functions of its header.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <string>

namespace {

// Reads the header and takes every identifier followed by "(" that comes after ZENTREL_API with no
// "(" or ";" between them.
std::set<std::string> HeaderNames() {
  std::ifstream in(ZENTREL_HEADER);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::set<std::string> names;
  std::regex api("ZENTREL_API[^(;]*?([A-Za-z_][A-Za-z_0-9]*)\\s*\\(");
  for (std::sregex_iterator it(text.begin(), text.end(), api), end; it != end; ++it)
    if ((*it)[1].str().compare(0, 2, "__") != 0) names.insert((*it)[1]);  // not the macro itself
  return names;
}

// Takes the third column of nm's dynamic defined symbols and drops any "@" version suffix; if
// popen fails, the set comes back empty.
std::set<std::string> ExportedNames() {
  std::set<std::string> names;
  std::string cmd = std::string("nm -D --defined-only ") + ZENTREL_LIB;
  FILE *pipe = popen(cmd.c_str(), "r");
  char line[512];
  while (pipe && fgets(line, sizeof line, pipe)) {
    char address[64], type[8], name[400];
    if (sscanf(line, "%63s %7s %399s", address, type, name) != 3) continue;
    std::string n = name;
    size_t at = n.find('@');
    if (at != std::string::npos) n.resize(at);
    if (std::string(type) == "A") continue;  // the version node
    names.insert(n);
  }
  if (pipe) pclose(pipe);
  return names;
}

TEST(ZentrelExports, ExactlyTheHeadersFunctions) {
  auto header = HeaderNames();
  // Requiring more than 60 names guards against a regex or path that finds almost nothing.
  ASSERT_GT(header.size(), 60u);
  EXPECT_TRUE(header.count("OrvixSetClientID"));
  EXPECT_EQ(header, ExportedNames());
}

}  // namespace

namespace {

// Nothing of the library runs when it is loaded: no static constructors.
TEST(ZentrelExports, NoStaticConstructors) {
  std::string cmd = std::string("nm ") + ZENTREL_LIB;
  FILE *pipe = popen(cmd.c_str(), "r");
  ASSERT_NE(nullptr, pipe);
  char line[512];
  int constructors = 0, lines = 0;
  while (fgets(line, sizeof line, pipe)) {
    ++lines;
    // Compilers name each static initialization function with this prefix.
    if (strstr(line, "_GLOBAL__sub_I") != nullptr) ++constructors;
  }
  pclose(pipe);
  // Checks that nm produced output, so a count of 0 does not come from a failed command.
  EXPECT_GT(lines, 0);
  EXPECT_EQ(0, constructors);
}

}  // namespace
