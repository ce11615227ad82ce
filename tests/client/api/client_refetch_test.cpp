// Fetching an application or a subtree again: the block is checked whole
// before anything cached goes, and a subtree with no place in the store is
// a failure that leaves the store as it was.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "client/include/zentrel.h"
#include "tests/client/golden_blocks.h"
#include "tests/support/zentrel_fixture.h"

namespace {

// A run whose last node ("Name", value "Acme" NUL) lacks its final byte:
// every node before it reads well.
std::string CutShort(const std::string &hex) {
  std::string bytes = NoBlanks(hex);
  return bytes.substr(0, bytes.size() - 2);
}

const char kUsers[] = "user alice secret\n";

class ZentrelRefetchTest : public ZentrelTest {
 protected:
  void LogOn(const std::string &script) { LogOnAsAlice(std::string(kUsers) + script); }
  // The value at the path of MASTER's Quorvane, or the code as text.
  std::string Value(const char *path) {
    char buffer[32];
    int result =
        api.OrvixGetAppParamValueAsString("MASTER", "Quorvane", path, 0, 0, buffer, sizeof buffer);
    return result == 0 ? std::string(buffer) : "code " + std::to_string(result);
  }
};

TEST_F(ZentrelRefetchTest, MalformedApplicationKeepsTheCachedOne) {
  LogOn("reply 6617 i:0 i:0 b:" + NoBlanks(GOLDEN_APP_QUORVANE) + "\n" + "reply 6617 i:0 i:0 b:" +
        CutShort(GOLDEN_APP_HEAD GOLDEN_NODE_SETTINGS GOLDEN_NODE_TIMEOUT_45 GOLDEN_NODE_NAME) +
        "\n");
  ASSERT_EQ(0, api.OrvixGetApp("MASTER", "Quorvane"));
  EXPECT_EQ(OrvixErrInvalidParameter, api.OrvixGetApp("MASTER", "Quorvane"));
  EXPECT_EQ(OrvixErrInvalidParameter, api.GetLastErrorCode());
  EXPECT_EQ("30", Value("Settings\\Timeout"));
  EXPECT_EQ("Acme", Value("Settings\\Name"));
  EXPECT_EQ(100u, api.OrvixGetAppConfigRootUID("MASTER", "Quorvane"));
  // Nor does a bad block for another environment create that environment.
  EXPECT_EQ(OrvixErrInvalidParameter, api.OrvixGetApp("Test", "Quorvane"));
  EXPECT_EQ(0u, api.OrvixGetAppConfigRootUID("Test", "Quorvane"));
  EXPECT_EQ(OrvixErrEnvironmentNotFound, api.GetLastErrorCode());
}

TEST_F(ZentrelRefetchTest, MalformedSubtreeKeepsTheCachedNodes) {
  LogOn("reply 6617 i:0 i:0 b:" + NoBlanks(GOLDEN_APP_QUORVANE) + "\n" + "reply 6622 i:0 i:0 b:" +
        CutShort(GOLDEN_NODE_SETTINGS GOLDEN_NODE_TIMEOUT_45 GOLDEN_NODE_NAME) + "\n");
  ASSERT_EQ(0, api.OrvixGetApp("MASTER", "Quorvane"));
  EXPECT_EQ(OrvixErrInvalidParameter,
            api.OrvixGetParamTree("MASTER", "Quorvane", "Settings", 0, 0));
  EXPECT_EQ("30", Value("Settings\\Timeout"));
  EXPECT_EQ("Acme", Value("Settings\\Name"));
  EXPECT_EQ(101u, api.OrvixGetNodeChildUID(100));
}

// "Orphan": uid 300, parent 999 (never fetched), type 2, value 1.
#define NODE_ORPHAN                              \
  "2C010000 05000000 00000000 00000000 00000000" \
  "E7030000 00000000 00000000"                   \
  "02000000 FFFFFFFF 00000000"                   \
  "07000000 4F727068616E00"                      \
  "04000000 01000000"

TEST_F(ZentrelRefetchTest, SubtreeWithNoPlaceIsRefusedAndNotEntered) {
  std::string tree = "reply 6622 i:0 i:0 b:" +
                     NoBlanks(GOLDEN_NODE_SETTINGS GOLDEN_NODE_TIMEOUT GOLDEN_NODE_NAME) + "\n";
  LogOn(tree + tree + "reply 6622 i:0 i:0 b:" + NoBlanks(NODE_ORPHAN) + "\n" +
        "reply 6617 i:0 i:0 b:" + NoBlanks(GOLDEN_APP_QUORVANE) + "\n");
  struct Case {
    const char *what;
    const char *application;
    int expected;
    uint32_t uid;  // of the subtree's first node
  } const cases[] = {
      {"no such environment", "Quorvane", OrvixErrEnvironmentNotFound, 100},
      {"no such application", "Other", OrvixErrApplicationNotFound, 100},
      {"parent not in the store", "Quorvane", OrvixErrParameterNotFound, 300},
  };
  for (const Case &c : cases) {
    if (c.expected == OrvixErrApplicationNotFound) {
      // MASTER exists from here on; the application fetched is Quorvane.
      ASSERT_EQ(0, api.OrvixGetApp("MASTER", "Quorvane"));
    }
    EXPECT_EQ(c.expected, api.OrvixGetParamTree("MASTER", c.application, "Settings", 0, 0))
        << c.what;
    EXPECT_EQ(c.expected, api.GetLastErrorCode()) << c.what;
    if (c.uid == 300) {
      EXPECT_EQ(9, api.OrvixGetNodeParamType(c.uid)) << c.what;  // not entered
      EXPECT_EQ(OrvixErrParameterNotFound, api.GetLastErrorCode()) << c.what;
    } else if (c.expected == OrvixErrEnvironmentNotFound) {
      EXPECT_EQ(9, api.OrvixGetNodeParamType(c.uid)) << c.what;
    }
  }
  // The application fetched in between kept its own tree.
  EXPECT_EQ("30", Value("Settings\\Timeout"));
}

}  // namespace
