// The example client program, built against the header and linked with
// the library, logs on, fills its caches and reads a parameter tree
// through the stand-in.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/zentrel_fixture.h"

namespace {

TEST_F(ZentrelTest, ExampleProgramReadsAParameterTree) {
  std::ifstream in(ZENTREL_EXAMPLE_SCRIPT);
  std::stringstream script;
  script << in.rdbuf();
  Start(script.str());  // also points ORVIX_REGISTRY_ROOT at the stand-in
  std::string cmd =
      std::string(ZENTREL_EXAMPLE_BIN) + " alice secret MASTER Quorvane 'Settings\\Name' 2>&1";
  FILE *pipe = popen(cmd.c_str(), "r");
  ASSERT_NE(nullptr, pipe);
  std::string output;
  char line[256];
  while (fgets(line, sizeof line, pipe)) output += line;
  int status = pclose(pipe);
  EXPECT_EQ(0, status) << output;
  EXPECT_NE(std::string::npos, output.find("session 013C2B1A\n")) << output;
  EXPECT_NE(std::string::npos, output.find("user amy <>\nuser zed <>\n")) << output;
  EXPECT_NE(std::string::npos, output.find("1 groups\n")) << output;
  EXPECT_NE(std::string::npos, output.find("Settings\\Name = Acme\n")) << output;
}

}  // namespace
