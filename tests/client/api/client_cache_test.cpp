// Users, groups, applications and parameter trees filled through the
// HTTP stand-in from hand-written transport blocks.
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/include/zentrel.h"
#include "tests/client/golden_blocks.h"
#include "tests/support/zentrel_fixture.h"

namespace {

// status 0, time stamp 1234, unused word, count 2, zed before amy.
std::string AllUsersReply() {
  return "reply 6502 i:0 i:1234 i:0 i:2 b:" + NoBlanks(GOLDEN_USER_ZED) +
         " b:" + NoBlanks(GOLDEN_USER_AMY) + "\n";
}

std::string AppReply() { return "reply 6617 i:0 i:0 b:" + NoBlanks(GOLDEN_APP_QUORVANE) + "\n"; }

const char kUsers[] = "user alice secret\n";

class ZentrelCacheTest : public ZentrelTest {
 protected:
  void LogOn(const std::string &script) { LogOnAsAlice(std::string(kUsers) + script); }
  std::string Text(int (*get)(UserHandle, char *, int), UserHandle u) {
    char buffer[64];
    EXPECT_EQ(0, get(u, buffer, sizeof buffer));
    return buffer;
  }
};

TEST_F(ZentrelCacheTest, UserBlocksDecodeFieldByFieldAndLookupsIgnoreServerOrder) {
  LogOn(AllUsersReply());
  ASSERT_EQ(2, api.OrvixGetAllUsers());
  UserHandle amy = api.GetUserHandleFromName("AMY");
  ASSERT_NE(nullptr, amy);
  EXPECT_EQ(amy, api.OrvixGetUserNHandle(0));  // sorted by name
  EXPECT_EQ("amy", Text(api.GetUserUserName, amy));
  EXPECT_EQ("Amy", Text(api.GetUserForeName, amy));
  EXPECT_EQ("Lee", Text(api.GetUserSirName, amy));
  EXPECT_EQ("", Text(api.GetUserEmail, amy));
  EXPECT_EQ("G1", Text(api.GetUserGroupList, amy));
  ASSERT_EQ(1, api.GetUserFieldCount(amy));
  char buffer[8];
  EXPECT_EQ(OrvixErrBufferTooSmall, api.GetUserFieldNName(amy, 0, buffer, 4));
  EXPECT_EQ(0, api.GetUserFieldNName(amy, 0, buffer, 5));
  EXPECT_STREQ("Dept", buffer);
  EXPECT_EQ(0, api.GetUserFieldNValue(amy, 0, buffer, sizeof buffer));
  EXPECT_STREQ("Ops", buffer);
  EXPECT_EQ(OrvixErrInvalidParameter, api.GetUserFieldNName(amy, 1, buffer, sizeof buffer));
  EXPECT_EQ(OrvixErrInvalidParameter, api.GetUserFieldNName(amy, -1, buffer, sizeof buffer));
  EXPECT_NE(nullptr, api.GetUserHandleFromName("zed"));
  // GetUserFieldValue with no error pointer must not write through it.
  EXPECT_EQ(nullptr, api.GetUserFieldValue(amy, 1, "Dept", nullptr));

  // The time stamp of the reply goes with the next full fetch.
  ASSERT_EQ(2, api.OrvixGetAllUsers());
  auto lines = RequestLines();
  ASSERT_EQ(3u, lines.size());
  EXPECT_NE(std::string::npos, lines[2].find("{\"i\" : 6502}, {\"i\" : 0}, {\"i\" : 0}, "
                                             "{\"i\" : 1}, {\"i\" : 1234}]"));
  EXPECT_NE(std::string::npos, lines[2].find("\"response\" : \"I  L D-1\" ,"));
}

TEST_F(ZentrelCacheTest, GroupBlockDecodesWithMembersInServerOrder) {
  LogOn("reply 6609 i:0 i:77 i:0 i:1 b:" + NoBlanks(GOLDEN_GROUP_ADMINS) + "\n");
  ASSERT_EQ(1, api.OrvixGetAllGroups());
  GroupHandle g = api.GetGroupHandleFromName("admins");
  ASSERT_NE(nullptr, g);
  char buffer[16];
  ASSERT_EQ(0, api.GetGroupName(g, buffer, sizeof buffer));
  EXPECT_STREQ("Admins", buffer);
  ASSERT_EQ(0, api.GetGroupDescription(g, buffer, sizeof buffer));
  EXPECT_STREQ("All", buffer);
  ASSERT_EQ(2, api.GetGroupUserCount(g));
  ASSERT_EQ(0, api.GetGroupUserNName(g, 0, buffer, sizeof buffer));
  EXPECT_STREQ("zed", buffer);
  ASSERT_EQ(0, api.GetGroupUserNName(g, 1, buffer, sizeof buffer));
  EXPECT_STREQ("amy", buffer);
}

// Counts and lengths that run past the reply are refused before anything
// is allocated; the cache that was there stays.
TEST_F(ZentrelCacheTest, MalformedFullFetchKeepsTheOldCache) {
  std::string zed = NoBlanks(GOLDEN_USER_ZED);
  LogOn(AllUsersReply() + "reply 6502 i:0 i:1 i:0 i:1000000000 b:" + zed + "\n" +  // count too big
        "reply 6502 i:0 i:1 i:0 i:1 i:4000000000 x:" + zed + "\n" +                // length too big
        "reply 6502 i:0 i:1 i:0 i:1 b:" + zed.substr(0, 60) + "\n" +  // block cut short
        "reply 6502 i:0 i:1 i:0 i:1 b:" + zed.substr(0, 48) + "FFFFFF7F" + zed.substr(56) + "\n");
  ASSERT_EQ(2, api.OrvixGetAllUsers());
  EXPECT_EQ(-1, api.OrvixGetAllUsers());
  EXPECT_EQ(OrvixErrComms, api.GetLastErrorCode());
  EXPECT_EQ(-1, api.OrvixGetAllUsers());
  EXPECT_EQ(OrvixErrComms, api.GetLastErrorCode());
  EXPECT_EQ(-1, api.OrvixGetAllUsers());
  EXPECT_EQ(OrvixErrInvalidParameter, api.GetLastErrorCode());
  EXPECT_EQ(-1, api.OrvixGetAllUsers());  // field count 0x7FFFFFFF
  EXPECT_EQ(OrvixErrInvalidParameter, api.GetLastErrorCode());
  EXPECT_NE(nullptr, api.GetUserHandleFromName("amy"));
}

TEST_F(ZentrelCacheTest, TransportFaultsComeBackAsCodes) {
  std::string script = AllUsersReply();
  for (const char *fault : {"http500", "notjson", "emptyresult", "badbase64", "drop", "merged"})
    script += std::string("fault ") + fault + " 6502\n";
  LogOn(script);
  EXPECT_EQ(-1, api.OrvixGetAllUsers());  // status 500: the post failed
  EXPECT_EQ(-1, api.GetLastErrorCode());
  EXPECT_EQ(-1, api.OrvixGetAllUsers());  // not JSON
  EXPECT_EQ(OrvixErrComms, api.GetLastErrorCode());
  EXPECT_EQ(-1, api.OrvixGetAllUsers());  // empty result list
  EXPECT_EQ(OrvixErrComms, api.GetLastErrorCode());
  EXPECT_EQ(-1, api.OrvixGetAllUsers());  // bad Base64
  EXPECT_EQ(OrvixErrComms, api.GetLastErrorCode());
  EXPECT_EQ(-1, api.OrvixGetAllUsers());  // connection dropped: the post failed
  EXPECT_EQ(-1, api.GetLastErrorCode());
  EXPECT_EQ(2, api.OrvixGetAllUsers());  // one merged data item reads the same
  EXPECT_EQ(0, api.GetLastErrorCode());
  EXPECT_EQ(2, api.OrvixGetAllUsers());
}

TEST_F(ZentrelCacheTest, AppTreeReadsByPathAndUid) {
  LogOn(AppReply());
  ASSERT_EQ(0, api.OrvixGetApp("MASTER", "Quorvane"));
  EXPECT_EQ(100u, api.OrvixGetAppConfigRootUID(nullptr, "Quorvane"));
  EXPECT_EQ(101u, api.OrvixGetConfigNodeUID("", "quorvane", "settings\\TIMEOUT"));
  EXPECT_EQ(101u, api.OrvixGetNodeChildUID(100));
  EXPECT_EQ(102u, api.OrvixGetNodeSiblingUID(101));
  EXPECT_EQ(0u, api.OrvixGetConfigNodeUID(nullptr, "Quorvane", "Settings\\Missing"));
  EXPECT_EQ(OrvixErrParameterNotFound, api.GetLastErrorCode());
  EXPECT_EQ(0u, api.OrvixGetConfigNodeUID("Test", "Quorvane", "Settings"));
  EXPECT_EQ(OrvixErrEnvironmentNotFound, api.GetLastErrorCode());
  EXPECT_EQ(2, api.OrvixGetNodeParamType(101));
  EXPECT_EQ(9, api.OrvixGetNodeParamType(999));
  EXPECT_EQ(OrvixErrParameterNotFound, api.GetLastErrorCode());

  char buffer[16];
  ASSERT_EQ(0, api.OrvixGetNodeParamName(102, buffer, sizeof buffer));
  EXPECT_STREQ("Name", buffer);
  ASSERT_EQ(0, api.OrvixGetNodeParamValueAsString(101, buffer, sizeof buffer));
  EXPECT_STREQ("30", buffer);
  EXPECT_EQ(OrvixErrBufferTooSmall, api.OrvixGetNodeParamValueAsString(102, buffer, 4));
  ASSERT_EQ(0, api.OrvixGetNodeParamValueAsString(102, buffer, 5));
  EXPECT_STREQ("Acme", buffer);
  ASSERT_EQ(0, api.OrvixGetNodeParamValueAsString(100, buffer, sizeof buffer));
  EXPECT_STREQ("", buffer);

  // No environment means "Live" here; with fallback, "MASTER" misses and
  // "Live" is not in the store.
  EXPECT_EQ(OrvixErrEnvironmentNotFound,
            api.OrvixGetAppParamValueAsString(nullptr, "Quorvane", "Settings\\Name", 0, 0, buffer,
                                              sizeof buffer));
  ASSERT_EQ(0, api.OrvixGetAppParamValueAsString("MASTER", "Quorvane", "Settings\\Name", 0, 0,
                                                 buffer, sizeof buffer));
  EXPECT_STREQ("Acme", buffer);
  EXPECT_EQ(OrvixErrBufferTooSmall, api.OrvixGetAppParamValueAsString(
                                        "MASTER", "Quorvane", "Settings\\Name", 0, 0, buffer, 4));
  // A buffer of size 0 is refused, not written.
  char guard = 'g';
  EXPECT_EQ(OrvixErrInvalidParameter, api.OrvixGetAppParamValueAsString(
                                          "MASTER", "Quorvane", "Settings\\Name", 0, 0, &guard, 0));
  EXPECT_EQ('g', guard);
}

// Fetching the top-level node again replaces the node the application's
// root named; the application still reaches the tree (through the uid).
TEST_F(ZentrelCacheTest, RefetchedRootNodeKeepsTheApplicationSound) {
  LogOn(AppReply() + "reply 6622 i:0 i:0 b:" +
        NoBlanks(GOLDEN_NODE_SETTINGS GOLDEN_NODE_TIMEOUT_45 GOLDEN_NODE_NAME) + "\n");
  ASSERT_EQ(0, api.OrvixGetApp("MASTER", "Quorvane"));
  ASSERT_EQ(0, api.OrvixGetParamTree("MASTER", "Quorvane", "Settings", 0, 0));
  EXPECT_EQ(100u, api.OrvixGetAppConfigRootUID("MASTER", "Quorvane"));
  char buffer[16];
  ASSERT_EQ(0, api.OrvixGetAppParamValueAsString("MASTER", "Quorvane", "Settings\\Timeout", 0, 0,
                                                 buffer, sizeof buffer));
  EXPECT_STREQ("45", buffer);
  // And the application can be fetched whole again, freeing the trees.
  ASSERT_EQ(0, api.OrvixGetApp("MASTER", "Quorvane"));
  ASSERT_EQ(0, api.OrvixGetAppParamValueAsString("MASTER", "Quorvane", "Settings\\Timeout", 0, 0,
                                                 buffer, sizeof buffer));
  EXPECT_STREQ("30", buffer);
}

}  // namespace
