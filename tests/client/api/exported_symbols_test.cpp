// The shared library exports exactly the API, and its header declares
// every name of it.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/zentrel_api_list.h"

namespace {

bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The function name of every "ZENTREL_API ... name(" declaration.
std::set<std::string> HeaderNames() {
  std::ifstream in(ZENTREL_HEADER);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::set<std::string> names;
  const std::string marker = "ZENTREL_API ";
  for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
    size_t paren = text.find('(', at);
    size_t end = paren;
    while (end > at && text[end - 1] == ' ') --end;
    size_t start = end;
    while (start > at && IsNameChar(text[start - 1])) --start;
    std::string name = text.substr(start, end - start);
    if (!name.empty() && name.compare(0, 2, "__") != 0) names.insert(name);  // not the macro
  }
  return names;
}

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

// The API as its sections name it, one name per export.
std::set<std::string> ApiNames() {
  std::set<std::string> names;
#define ZENTREL_NAME(name) names.insert(#name);
  ZENTREL_API_LIST(ZENTREL_NAME)
#undef ZENTREL_NAME
  return names;
}

TEST(ZentrelExports, ExactlyTheApi) {
  auto api = ApiNames();
  ASSERT_EQ(146u, api.size());
  EXPECT_TRUE(api.count("OrvixSetClientID"));
  EXPECT_EQ(api, ExportedNames());
  EXPECT_EQ(api, HeaderNames());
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
    if (strstr(line, "_GLOBAL__sub_I") != nullptr) ++constructors;
  }
  pclose(pipe);
  EXPECT_GT(lines, 0);
  EXPECT_EQ(0, constructors);
}

}  // namespace
