/*
 * Tests how the server front end reads its arguments, plus a few small helpers. The helpers are
 * port and address parsing, the registry fallback in service mode, the prefix of the "Finished"
 * line, the version texts and the service name taken from a program path. Most tests run a table
 * of cases and check every output field of each case. Settle builds a null-terminated argv over
 * its own copy of the strings and passes the count without the terminator. The registry test
 * points the registry at a temporary folder and resets it to nullptr at the end.
 */
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/registry.h"
#include "server/front/console.h"
#include "server/front/servermain.h"
#include "tests/support/serverprocess.h"
#include "tests/support/temp_dir.h"

namespace {

// The vector is taken by value, so the &a[0] pointers into its strings stay valid until
// ReadServerArguments returns.
ServerRunValues Settle(std::vector<std::string> args) {
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  ServerRunValues values;
  ReadServerArguments(static_cast<int>(args.size()), argv.data(), &values);
  return values;
}

// The switches -u, -i, -l and -c are only recognised in that order and in lower case. Once a word
// is out of order, it becomes the port argument and yields port 0, as "-i -u" and "-U 4000" show.
// The positions after them are port[@address], home (a '/' is appended if missing), engine
// location and backlog (default 10, non-numeric gives 0). The log path is home plus
// "authserver.<port>.log".
TEST(ServerArgumentsTest, SwitchesPositionsAndDerivedPaths) {
  struct Case {
    std::vector<std::string> args;
    bool upgrade, import, create;
    int port;
    const char *address;
    const char *home;
    const char *engine;
    int backlog;
    const char *logPath;
  } cases[] = {
      {{"-debug"}, false, false, false, 31420, "", "", "", 10, "authserver.31420.log"},
      {{"-debug", "-u", "-i", "-l", "-c", "5000@10.1.2.3", "/srv/q", "/opt/plendra", "25"},
       true,
       true,
       true,
       5000,
       "10.1.2.3",
       "/srv/q/",
       "/opt/plendra",
       25,
       "/srv/q/authserver.5000.log"},
      // -i before -u: -u is taken as the port argument, which has no number.
      {{"-debug", "-i", "-u", "/h"},
       false,
       true,
       false,
       0,
       "",
       "/h/",
       "",
       10,
       "/h/authserver.0.log"},
      // -c before -i: -i is the port argument.
      {{"-debug", "-c", "-i"}, false, false, true, 0, "", "", "", 10, "authserver.0.log"},
      {{"-debug", "-l", "4000"}, false, false, false, 4000, "", "", "", 10, "authserver.4000.log"},
      {{"-debug", "-U", "4000"},
       false,
       false,
       false,
       0,
       "",
       "4000/",
       "",
       10,
       "4000/authserver.0.log"},
      {{"-debug", "31421@", "home/"},
       false,
       false,
       false,
       31421,
       "",
       "home/",
       "",
       10,
       "home/authserver.31421.log"},
      {{"-debug", "12ab@x", "h"}, false, false, false, 12, "", "h/", "", 10, "h/authserver.12.log"},
      {{"-debug", "@::1", "h"}, false, false, false, 0, "::1", "h/", "", 10, "h/authserver.0.log"},
      {{"-debug", "31420", "h", "e", "many"},
       false,
       false,
       false,
       31420,
       "",
       "h/",
       "e",
       0,
       "h/authserver.31420.log"},
  };
  for (const Case &c : cases) {
    ServerRunValues v = Settle(c.args);
    // args[1] is the first word after "-debug", which is enough to tell the cases apart.
    std::string label = c.args.size() > 1 ? c.args[1] : "(none)";
    EXPECT_EQ(v.upgrade, c.upgrade) << label;
    EXPECT_EQ(v.import, c.import) << label;
    EXPECT_EQ(v.create, c.create) << label;
    EXPECT_EQ(v.listenerPort, c.port) << label;
    EXPECT_EQ(v.bindAddress, c.address) << label;
    EXPECT_EQ(v.homeDir, c.home) << label;
    EXPECT_EQ(v.formsEngineLocation, c.engine) << label;
    EXPECT_EQ(v.listenBacklog, c.backlog) << label;
    EXPECT_EQ(v.logPath, c.logPath) << label;
    // In every case the grid data folder is the home folder followed by "griddata/", so an empty
    // home gives a relative "griddata/".
    EXPECT_EQ(v.gridDataDir, std::string(c.home) + "griddata/") << label;
  }
}

// Leading digits give the port, so "80x@a" gives 80. When non-digits come before '@', the address
// is dropped. A negative text gives 0, and an overflowing one is clamped to 2147483647.
TEST(ServerArgumentsTest, ParsePortAndAddress) {
  struct Case {
    const char *text;
    int port;
    const char *address;
  } cases[] = {
      {"31420", 31420, ""}, {"31420@127.0.0.1", 31420, "127.0.0.1"},
      {"0", 0, ""},         {"abc", 0, ""},
      {"", 0, ""},          {"80x@a", 80, ""},
      {"-5", 0, ""},        {"99999999999999", 2147483647, ""},
  };
  for (const Case &c : cases) {
    // Both outputs start with values no case expects, so each row proves both are always written,
    // even for empty text.
    int port = -1;
    std::string address = "stale";
    ParsePortAndAddress(c.text, &port, &address);
    EXPECT_EQ(port, c.port) << c.text;
    EXPECT_EQ(address, c.address) << c.text;
  }
}

// With only the service name in argv, the port, address and home come from the service's registry
// Settings key. A port and home given in argv override those. The engine location, absent from
// both argv lists, comes from the registry each time.
TEST(ServerArgumentsTest, ServiceModeTakesTheRegistryFirst) {
  std::string root = orvixtest::MakeTempDir("svcargs");
  SetRegistryRoot(root.c_str());
  const char *key = "SYSTEM\\CurrentControlSet\\Services\\QuorvTest\\Settings";
  ASSERT_TRUE(RegistryWriteString(kHiveLocalMachine, key, "Listener Port", "4100@::1"));
  ASSERT_TRUE(RegistryWriteString(kHiveLocalMachine, key, "Home Dir", "/reg/home"));
  ASSERT_TRUE(RegistryWriteString(kHiveLocalMachine, key, "Plendra Location", "/reg/plendra"));

  std::vector<std::string> only = {"QuorvTest"};
  std::vector<std::string> withPort = {"QuorvTest", "4200", "/arg/home"};
  // Unlike Settle, no nullptr terminator is pushed here; argc is simply the vector's size.
  for (auto *args : {&only, &withPort}) {
    std::vector<char *> argv;
    for (std::string &a : *args) argv.push_back(&a[0]);
    ServerRunValues v;
    v.serviceMode = true;
    v.serviceName = "QuorvTest";
    ReadServerArguments(static_cast<int>(argv.size()), argv.data(), &v);
    if (args == &only) {
      EXPECT_EQ(v.listenerPort, 4100);
      EXPECT_EQ(v.bindAddress, "::1");
      EXPECT_EQ(v.homeDir, "/reg/home/");
    } else {
      EXPECT_EQ(v.listenerPort, 4200);
      EXPECT_EQ(v.homeDir, "/arg/home/");
    }
    EXPECT_EQ(v.formsEngineLocation, "/reg/plendra");
  }
  SetRegistryRoot(nullptr);
  orvixtest::RemoveTree(root);
}

// Under 10 seconds there is no prefix, 10 to 59 gives "<< " and 60 or more gives "<-<- ".
// rfind(prefix, 0) == 0 is a starts-with test.
TEST(ServerArgumentsTest, FinishedLineByElapsedTime) {
  struct Case {
    long seconds;
    const char *prefix;
  } cases[] = {{0, "Finished"},     {9, "Finished"},       {10, "<< Finished"},
               {59, "<< Finished"}, {60, "<-<- Finished"}, {75, "<-<- Finished"}};
  for (const Case &c : cases) {
    std::string format = FinishedLineFormat(c.seconds);
    EXPECT_EQ(format.rfind(c.prefix, 0), 0u) << c.seconds;
    EXPECT_NE(format.find("Finished processing message, took approx %d seconds"),
              std::string::npos);
  }
}

TEST(ServerArgumentsTest, VersionTexts) {
  EXPECT_STREQ(GetServerVersionText(), "4.6");
  EXPECT_STREQ(GetServerBuildText(), "003.000");
}

// The directory is dropped and one trailing ".exe" is removed in any letter case. "./a.exe.exe"
// keeps "a.exe", and a bare ".exe" leaves an empty name.
TEST(ServerArgumentsTest, ServiceNameFromProgram) {
  struct Case {
    const char *path;
    const char *name;
  } cases[] = {{"/usr/bin/orvixauthserver.EXE", "orvixauthserver"},
               {"orvixauthserver", "orvixauthserver"},
               {"./a.exe.exe", "a.exe"},
               {"/x/y/.exe", ""}};
  for (const Case &c : cases) {
    char name[64];
    ServiceNameFromProgram(c.path, name, sizeof name);
    EXPECT_STREQ(name, c.name) << c.path;
  }
}

}  // namespace
