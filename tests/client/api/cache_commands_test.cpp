// Users, groups, environments, applications and parameter trees fetched,
// added, changed and deleted at the stand-in, with the local caches
// checked after each step.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/include/zentrel.h"
#include "tests/support/zentrel_fixture.h"

namespace {

const char kDirectory[] =
    "user alice secret\n"
    "user bob bobpw\n"
    "user carol carolpw\n"
    "userinfo bob forename=Bob surname=Brown email=bob@example.invalid field:Dept=Ops\n"
    "group Admins All alice bob\n"
    "group Readers Everyone carol\n"
    "env Live Production\n"
    "env Test\n"
    "app Live Quorvane 50\n"
    "app Live Viewer 51\n"
    "node Live Quorvane config Settings 100 0\n"
    "node Live Quorvane config Settings\\Timeout 101 2 30\n"
    "node Live Quorvane config Settings\\Name 102 0 Acme\n"
    "node Live Quorvane perm Rights 200 0\n"
    "node Live Quorvane perm Rights\\Admin 201 3 FF\n";

class ZentrelCacheCommands : public ZentrelTest {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(LogOnAsAlice(kDirectory)); }
  std::string UserText(int (*get)(UserHandle, char *, int), UserHandle u) {
    char buffer[64] = "unchanged";
    int result = get(u, buffer, sizeof buffer);
    return result == 0 ? buffer : "code " + std::to_string(result);
  }
  std::string GroupText(int (*get)(GroupHandle, char *, int), GroupHandle g) {
    char buffer[64] = "unchanged";
    int result = get(g, buffer, sizeof buffer);
    return result == 0 ? buffer : "code " + std::to_string(result);
  }
  std::vector<std::string> Members(GroupHandle g) {
    std::vector<std::string> names;
    for (int i = 0; i < api.GetGroupUserCount(g); ++i) {
      char buffer[32];
      if (api.GetGroupUserNName(g, i, buffer, sizeof buffer) == 0) names.push_back(buffer);
    }
    return names;
  }
  // The value at a path of Live's Quorvane in the store, or the code.
  std::string Value(const char *path, int permission = 0) {
    char buffer[32];
    int result = api.OrvixGetAppParamValueAsString("Live", "Quorvane", path, 0, permission, buffer,
                                                   sizeof buffer);
    return result == 0 ? std::string(buffer) : "code " + std::to_string(result);
  }
};

TEST_F(ZentrelCacheCommands, UsersFetchedAddedUpdatedAndDeleted) {
  EXPECT_EQ(3, api.OrvixGetUserCount());
  ASSERT_EQ(3, api.OrvixGetAllUsers());
  UserHandle bob = api.GetUserHandleFromName("BOB");
  ASSERT_NE(nullptr, bob);
  EXPECT_EQ("Brown", UserText(api.GetUserSirName, bob));
  EXPECT_EQ("bob@example.invalid", UserText(api.GetUserEmail, bob));
  EXPECT_EQ(1, api.GetUserFieldCount(bob));

  // Added at the server and fetched into the cache.
  UserHandle dave = api.OrvixAddUser("dave");
  ASSERT_NE(nullptr, dave);
  EXPECT_EQ("dave", UserText(api.GetUserUserName, dave));
  EXPECT_EQ(1, api.UserExists("Dave"));
  EXPECT_EQ(4, api.OrvixGetUserCount());
  ASSERT_EQ(1u, RequestsOf(6503).size());

  // The changed record goes to the server whole; a full fetch brings it back.
  bob = api.GetUserHandleFromName("bob");
  ASSERT_EQ(0, api.SetUserSirName(bob, "Black"));
  ASSERT_EQ(0, api.SetUserEmail(bob, nullptr));
  ASSERT_EQ(0, api.SetUserFieldN(bob, 0, "Dept", "Sales"));
  ASSERT_EQ(0, api.OrvixUpdateUser(bob));
  ASSERT_EQ(4, api.OrvixGetAllUsers());
  bob = api.GetUserHandleFromName("bob");
  EXPECT_EQ("Black", UserText(api.GetUserSirName, bob));
  EXPECT_EQ("", UserText(api.GetUserEmail, bob));
  char buffer[16];
  ASSERT_EQ(0, api.GetUserFieldNValue(bob, 0, buffer, sizeof buffer));
  EXPECT_STREQ("Sales", buffer);

  ASSERT_EQ(0, api.OrvixDeleteUser("bob"));
  EXPECT_EQ(0, api.UserExists("bob"));
  EXPECT_EQ(3, api.OrvixGetUserCount());
  EXPECT_NE(nullptr, api.GetUserHandleFromName("carol"));
}

TEST_F(ZentrelCacheCommands, RefusedUserCommandsGiveTheStatus) {
  ASSERT_EQ(3, api.OrvixGetAllUsers());
  EXPECT_EQ(nullptr, api.OrvixAddUser("bob"));  // exists: 7, nothing fetched
  EXPECT_EQ(OrvixErrAlreadyExists, api.GetLastErrorCode());
  EXPECT_TRUE(RequestsOf(6503).empty());
  EXPECT_EQ(nullptr, api.OrvixGetNamedUser("nobody"));
  EXPECT_EQ(OrvixErrUserNotFound, api.GetLastErrorCode());
  EXPECT_EQ(0, api.UserExists("nobody"));
  EXPECT_EQ(OrvixErrUserNotFound, api.OrvixDeleteUser("nobody"));
  EXPECT_EQ(OrvixErrUserNotFound, api.GetLastErrorCode());
}

// Once the status is read, the cached user goes whatever it said.
TEST_F(ZentrelTest, DeleteUserDropsTheCachedUserWhateverTheStatus) {
  ASSERT_NO_FATAL_FAILURE(LogOnAsAlice(std::string(kDirectory) + "reply 6506 i:6\n"));
  ASSERT_EQ(3, api.OrvixGetAllUsers());
  EXPECT_EQ(OrvixErrUserNotFound, api.OrvixDeleteUser("carol"));
  EXPECT_EQ(OrvixErrUserNotFound, api.GetLastErrorCode());
  EXPECT_EQ(0, api.UserExists("carol"));
  EXPECT_EQ(3, api.OrvixGetUserCount());  // the server still has her
}

// A second full fetch with the time stamp of the first is up to date: the
// cache and its handles stay, the count is returned, the last error is 5.
TEST_F(ZentrelCacheCommands, FullFetchUpToDateKeepsTheCache) {
  ASSERT_EQ(3, api.OrvixGetAllUsers());
  UserHandle bob = api.GetUserHandleFromName("bob");
  EXPECT_EQ(3, api.OrvixGetAllUsers());
  EXPECT_EQ(OrvixErrUpToDate, api.GetLastErrorCode());
  EXPECT_EQ(bob, api.GetUserHandleFromName("bob"));
  ASSERT_EQ(2, api.OrvixGetAllGroups());
  EXPECT_EQ(2, api.OrvixGetAllGroups());
  EXPECT_EQ(OrvixErrUpToDate, api.GetLastErrorCode());
  auto fetches = RequestsOf(6502);
  ASSERT_EQ(2u, fetches.size());
  EXPECT_NE(std::string::npos, fetches[1].find("{\"i\" : 1}, {\"i\" : 1000}]"));
}

TEST_F(ZentrelCacheCommands, GroupsFetchedAddedUpdatedAndDeleted) {
  EXPECT_EQ(2, api.OrvixGetGroupCount());
  ASSERT_EQ(2, api.OrvixGetAllGroups());
  GroupHandle admins = api.GetGroupHandleFromName("admins");
  ASSERT_NE(nullptr, admins);
  EXPECT_EQ("All", GroupText(api.GetGroupDescription, admins));
  EXPECT_EQ((std::vector<std::string>{"alice", "bob"}), Members(admins));

  GroupHandle sales = api.OrvixAddGroup("Sales");
  ASSERT_NE(nullptr, sales);
  EXPECT_EQ("Sales", GroupText(api.GetGroupName, sales));
  EXPECT_EQ(3, api.OrvixGetGroupCount());

  admins = api.GetGroupHandleFromName("Admins");
  ASSERT_EQ(0, api.SetGroupDescription(admins, "Operators"));
  ASSERT_EQ(0, api.DeleteUserFromGroup(admins, "alice"));
  ASSERT_EQ(0, api.AddUserToGroup(admins, "carol"));
  ASSERT_EQ(0, api.OrvixUpdateGroup(admins));
  ASSERT_EQ(3, api.OrvixGetAllGroups());
  admins = api.GetGroupHandleFromName("Admins");
  EXPECT_EQ("Operators", GroupText(api.GetGroupDescription, admins));
  EXPECT_EQ((std::vector<std::string>{"bob", "carol"}), Members(admins));

  ASSERT_EQ(0, api.OrvixDeleteGroup("readers"));
  EXPECT_EQ(nullptr, api.GetGroupHandleFromName("Readers"));
  EXPECT_EQ(2, api.OrvixGetGroupCount());
  EXPECT_EQ(OrvixErrGroupNotFound, api.OrvixDeleteGroup("Nothing"));
  EXPECT_EQ(OrvixErrGroupNotFound, api.GetLastErrorCode());
}

TEST_F(ZentrelTest, DeleteGroupDropsTheCachedGroupWhateverTheStatus) {
  ASSERT_NO_FATAL_FAILURE(LogOnAsAlice(std::string(kDirectory) + "reply 6613 i:49\n"));
  ASSERT_EQ(2, api.OrvixGetAllGroups());
  EXPECT_EQ(OrvixErrPermissionDenied, api.OrvixDeleteGroup("Admins"));
  EXPECT_EQ(nullptr, api.GetGroupHandleFromName("Admins"));
  EXPECT_NE(nullptr, api.GetGroupHandleFromName("Readers"));
  EXPECT_EQ(2, api.OrvixGetGroupCount());
}

// The first name list fills the store; later lists are copied and add
// nothing to it.
TEST_F(ZentrelCacheCommands, FirstNameListFillsTheStoreLaterOnesOnlyCopy) {
  char list[64];
  EXPECT_EQ(OrvixErrBufferTooSmall, api.OrvixGetEnvNameList(list, 9));  // "Live\nTest"
  ASSERT_EQ(0, api.OrvixGetEnvNameList(list, 10));
  EXPECT_STREQ("Live\nTest", list);
  // In the store: the environment is there, the application is not.
  EXPECT_EQ(0u, api.OrvixGetAppConfigRootUID("Test", "Quorvane"));
  EXPECT_EQ(OrvixErrApplicationNotFound, api.GetLastErrorCode());

  ASSERT_EQ(0, api.OrvixAddEnvironment("Spare"));
  EXPECT_EQ(OrvixErrAlreadyExists, api.OrvixAddEnvironment("spare"));
  ASSERT_EQ(0, api.OrvixGetEnvNameList(list, sizeof list));
  EXPECT_STREQ("Live\nTest\nSpare", list);
  EXPECT_EQ(0u, api.OrvixGetAppConfigRootUID("Spare", "Quorvane"));
  EXPECT_EQ(OrvixErrEnvironmentNotFound, api.GetLastErrorCode());
}

TEST_F(ZentrelCacheCommands, EnvironmentDescriptionsAndApplicationLists) {
  char text[32];
  int size = 10;  // "Production" needs 11
  EXPECT_EQ(OrvixErrBufferTooSmall, api.OrvixGetEnvDescription("Live", text, &size));
  EXPECT_EQ(11, size);
  ASSERT_EQ(0, api.OrvixGetEnvDescription("Live", text, &size));
  EXPECT_STREQ("Production", text);
  EXPECT_EQ(10, size);
  size = sizeof text;
  ASSERT_EQ(0, api.OrvixGetEnvDescription("Test", text, &size));  // none
  EXPECT_STREQ("", text);
  EXPECT_EQ(0, size);
  ASSERT_EQ(0, api.OrvixSetEnvDescription("Test", "Trials"));
  size = sizeof text;
  ASSERT_EQ(0, api.OrvixGetEnvDescription("Test", text, &size));
  EXPECT_STREQ("Trials", text);
  size = sizeof text;
  EXPECT_EQ(OrvixErrEnvironmentNotFound, api.OrvixGetEnvDescription("Gone", text, &size));

  ASSERT_EQ(0, api.OrvixAddApplicationToEnvironment("Test", "Quorvane"));
  EXPECT_EQ(OrvixErrAlreadyExists, api.OrvixAddApplicationToEnvironment("Test", "Quorvane"));
  ASSERT_EQ(0, api.OrvixGetAppNameListForEnv("Live", text, sizeof text));
  EXPECT_STREQ("Quorvane\nViewer", text);
  EXPECT_EQ(OrvixErrBufferTooSmall, api.OrvixGetAppNameListForEnv("Live", text, 15));
}

// "MASTER" is refused before anything is sent; "Live" goes at the server,
// but the store keeps it and the result is 2.
// An environment the store does not hold gives 17 after the server's 0.
TEST_F(ZentrelCacheCommands, DeletingEnvironments) {
  char list[64];
  ASSERT_EQ(0, api.OrvixGetEnvNameList(list, sizeof list));
  ASSERT_EQ(0, api.OrvixGetApp("Live", "Quorvane"));
  EXPECT_EQ(OrvixErrInvalidParameter, api.OrvixDeleteEnvironment("master"));
  EXPECT_EQ(OrvixErrInvalidParameter, api.OrvixDeleteEnvironment(""));
  EXPECT_TRUE(RequestsOf(6624).empty());

  ASSERT_EQ(0, api.OrvixDeleteEnvironment("Test"));
  EXPECT_EQ(0u, api.OrvixGetAppConfigRootUID("Test", "Quorvane"));
  EXPECT_EQ(OrvixErrEnvironmentNotFound, api.GetLastErrorCode());
  ASSERT_EQ(0, api.OrvixAddEnvironment("Spare"));
  EXPECT_EQ(OrvixErrEnvironmentNotFound, api.OrvixDeleteEnvironment("Spare"));
  EXPECT_EQ(OrvixErrEnvironmentNotFound, api.OrvixDeleteEnvironment("Spare"));  // the server's

  EXPECT_EQ(OrvixErrInvalidParameter, api.OrvixDeleteEnvironment("Live"));
  EXPECT_EQ(4u, RequestsOf(6624).size());
  EXPECT_EQ(100u, api.OrvixGetAppConfigRootUID("Live", "Quorvane"));
  EXPECT_EQ(OrvixErrEnvironmentNotFound, api.OrvixGetApp("Live", "Quorvane"));
}

TEST_F(ZentrelCacheCommands, DeletingApplications) {
  // Nothing in the store yet: the server's answer alone.
  ASSERT_EQ(0, api.OrvixDeleteApplication("Live", "Viewer"));
  ASSERT_EQ(0, api.OrvixAddApplicationToEnvironment("Live", "Viewer"));
  ASSERT_EQ(0, api.OrvixGetApp("Live", "Quorvane"));
  ASSERT_EQ(0, api.OrvixGetApp("Live", "Viewer"));
  ASSERT_EQ(0, api.OrvixDeleteApplication("Live", "Viewer"));
  EXPECT_EQ(0u, api.OrvixGetAppConfigRootUID("Live", "Viewer"));
  EXPECT_EQ(OrvixErrApplicationNotFound, api.GetLastErrorCode());
  EXPECT_EQ("30", Value("Settings\\Timeout"));
  // At the server, not in the store's environment: 2.
  ASSERT_EQ(0, api.OrvixAddApplicationToEnvironment("Test", "Viewer"));
  EXPECT_EQ(OrvixErrInvalidParameter, api.OrvixDeleteApplication("Test", "Viewer"));
  EXPECT_EQ(OrvixErrApplicationNotFound, api.OrvixDeleteApplication("Live", "Viewer"));
}

TEST_F(ZentrelCacheCommands, ApplicationTreesFetchedWhole) {
  ASSERT_EQ(0, api.OrvixGetApp("Live", "Quorvane"));
  EXPECT_EQ("30", Value("Settings\\Timeout"));
  EXPECT_EQ("Acme", Value("settings\\name"));
  EXPECT_EQ("000000FF", Value("Rights\\Admin", 1));
  EXPECT_EQ(200u, api.OrvixGetAppPermRootUID("Live", "Quorvane"));
  EXPECT_EQ(201u, api.OrvixGetPermNodeUID("Live", "Quorvane", "Rights\\Admin"));
  EXPECT_EQ(OrvixErrApplicationNotFound, api.OrvixGetApp("Live", "Nothing"));
  EXPECT_EQ(OrvixErrEnvironmentNotFound, api.OrvixGetApp("Gone", "Quorvane"));
  EXPECT_EQ("30", Value("Settings\\Timeout"));
}

// A node fetched by uid enters the index on its own: it can be read by uid
// but no tree leads to it.
TEST_F(ZentrelCacheCommands, NodeFetchedByUidStandsAlone) {
  ASSERT_EQ(0, api.OrvixGetParamTreeNode(101));
  char buffer[16];
  ASSERT_EQ(0, api.OrvixGetNodeParamName(101, buffer, sizeof buffer));
  EXPECT_STREQ("Timeout", buffer);
  ASSERT_EQ(0, api.OrvixGetNodeParamValueAsString(101, buffer, sizeof buffer));
  EXPECT_STREQ("30", buffer);
  EXPECT_EQ(102u, api.OrvixGetNodeSiblingUID(101));
  EXPECT_EQ(0u, api.OrvixGetNodeSiblingUID(102));
  EXPECT_EQ(OrvixErrParameterNotFound, api.GetLastErrorCode());
  EXPECT_EQ(0u, api.OrvixGetConfigNodeUID("Live", "Quorvane", "Settings\\Timeout"));
  EXPECT_EQ(OrvixErrEnvironmentNotFound, api.GetLastErrorCode());
  EXPECT_EQ(OrvixErrParameterNotFound, api.OrvixGetParamTreeNode(999));
  EXPECT_EQ(OrvixErrInvalidParameter, api.OrvixGetParamTreeNode(0));
}

// After a value is set, the whole path is fetched again when its first
// component is cached, else the first component's subtree.
TEST_F(ZentrelCacheCommands, SetValueFetchesTheChangedPartAgain) {
  ASSERT_EQ(0, api.OrvixGetApp("Live", "Quorvane"));
  ASSERT_EQ(0, api.OrvixSetAppParamStringValue("Live", "Quorvane", "Settings\\Timeout", "45"));
  EXPECT_EQ("45", Value("Settings\\Timeout"));
  EXPECT_EQ("Acme", Value("Settings\\Name"));
  auto fetches = RequestsOf(6622);
  ASSERT_EQ(1u, fetches.size());
  // "Settings\Timeout" NUL, siblings 0.
  EXPECT_NE(std::string::npos,
            fetches[0].find("{\"i\" : 17}, {\"d\" : \"U2V0dGluZ3NcVGltZW91dAA=\"}, "
                            "{\"i\" : 0}, {\"i\" : 0}, {\"i\" : 1}, {\"i\" : 0}]"))
      << fetches[0];

  // A new node joins its level; the nodes already there stay reachable.
  ASSERT_EQ(0, api.OrvixSetAppParamStringValue("Live", "Quorvane", "Settings\\Retries", "3"));
  EXPECT_EQ("3", Value("Settings\\Retries"));
  EXPECT_EQ("45", Value("Settings\\Timeout"));
  EXPECT_EQ("Acme", Value("Settings\\Name"));

  ASSERT_EQ(0, api.OrvixSetAppParamStringValue("Live", "Quorvane", "Extra\\Mode", "on"));
  EXPECT_EQ("on", Value("Extra\\Mode"));
  EXPECT_EQ("45", Value("Settings\\Timeout"));
  EXPECT_EQ("3", Value("Settings\\Retries"));
  fetches = RequestsOf(6622);
  ASSERT_EQ(3u, fetches.size());
  EXPECT_NE(std::string::npos, fetches[2].find("{\"i\" : 6}, {\"d\" : \"RXh0cmEA\"}, {\"i\" : 0}"))
      << fetches[2];  // "Extra" NUL
}

// The application is not cached: the set stands and nothing is kept.
TEST_F(ZentrelCacheCommands, SetValueOfAnUncachedApplicationSucceeds) {
  ASSERT_EQ(0, api.OrvixSetAppParamStringValue("Live", "Quorvane", "Settings\\Timeout", "60"));
  EXPECT_EQ(0, api.GetLastErrorCode());
  EXPECT_EQ(1u, RequestsOf(6622).size());
  char buffer[16];
  EXPECT_EQ(OrvixErrParameterNotFound, api.OrvixGetNodeParamName(101, buffer, sizeof buffer));
  ASSERT_EQ(0, api.OrvixGetApp("Live", "Quorvane"));
  EXPECT_EQ("60", Value("Settings\\Timeout"));
  // A refusal of the set itself is returned.
  EXPECT_EQ(OrvixErrApplicationNotFound,
            api.OrvixSetAppParamStringValue("Live", "Nothing", "A", "1"));
}

TEST_F(ZentrelCacheCommands, DeleteSettingDropsTheNodeAndItsSubtree) {
  ASSERT_EQ(0, api.OrvixGetApp("Live", "Quorvane"));
  ASSERT_EQ(0, api.OrvixDeleteSetting("Live", "Quorvane", 102));
  EXPECT_EQ("code 19", Value("Settings\\Name"));
  EXPECT_EQ(0u, api.OrvixGetNodeSiblingUID(101));
  // A top-level node: the application's root moves to its sibling (none).
  ASSERT_EQ(0, api.OrvixDeleteSetting("Live", "Quorvane", 100));
  EXPECT_EQ(0u, api.OrvixGetAppConfigRootUID("Live", "Quorvane"));
  EXPECT_EQ(0, api.GetLastErrorCode());
  char buffer[16];
  EXPECT_EQ(OrvixErrParameterNotFound, api.OrvixGetNodeParamName(101, buffer, sizeof buffer));
  // The server has them no more either.
  ASSERT_EQ(0, api.OrvixGetApp("Live", "Quorvane"));
  EXPECT_EQ("code 19", Value("Settings\\Timeout"));
  EXPECT_EQ("000000FF", Value("Rights\\Admin", 1));
}

// Once the status is read the cached node goes, whatever the status.
TEST_F(ZentrelTest, DeleteSettingDropsTheCachedNodeWhateverTheStatus) {
  ASSERT_NO_FATAL_FAILURE(LogOnAsAlice(std::string(kDirectory) + "reply 6621 i:49\n"));
  ASSERT_EQ(0, api.OrvixGetApp("Live", "Quorvane"));
  EXPECT_EQ(OrvixErrPermissionDenied, api.OrvixDeleteSetting("Live", "Quorvane", 101));
  EXPECT_EQ(OrvixErrPermissionDenied, api.GetLastErrorCode());
  EXPECT_EQ(0u, api.OrvixGetConfigNodeUID("Live", "Quorvane", "Settings\\Timeout"));
  EXPECT_EQ(102u, api.OrvixGetNodeChildUID(100));
}

// The exports that need the connected flag refuse with 12 before anything
// is queued; the others reconnect with the kept host and send.
TEST_F(ZentrelCacheCommands, ConnectedFlagChecks) {
  ASSERT_EQ(3, api.OrvixGetAllUsers());
  ASSERT_EQ(2, api.OrvixGetAllGroups());
  UserHandle bob = api.GetUserHandleFromName("bob");
  GroupHandle admins = api.GetGroupHandleFromName("Admins");
  ASSERT_EQ(0, api.DisconnectFromKeyvornServer());
  size_t before = RequestLines().size();
  EXPECT_EQ(nullptr, api.OrvixAddUser("dave"));
  EXPECT_EQ(OrvixErrNotConnected, api.GetLastErrorCode());
  EXPECT_EQ(OrvixErrNotConnected, api.OrvixDeleteUser("bob"));
  EXPECT_EQ(OrvixErrNotConnected, api.OrvixUpdateUser(bob));
  EXPECT_EQ(nullptr, api.OrvixGetNamedGroup("Sales"));
  EXPECT_EQ(OrvixErrNotConnected, api.GetLastErrorCode());
  EXPECT_EQ(nullptr, api.OrvixAddGroup("Sales"));
  EXPECT_EQ(OrvixErrNotConnected, api.OrvixUpdateGroup(admins));
  EXPECT_EQ(before, RequestLines().size());
  EXPECT_NE(nullptr, api.GetUserHandleFromName("bob"));
  EXPECT_EQ(3, api.OrvixGetUserCount());  // reconnects
  EXPECT_EQ(before + 1, RequestLines().size());
}

}  // namespace
