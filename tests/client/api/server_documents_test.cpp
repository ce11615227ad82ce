// The server's information and servers, XML documents and schemas, green
// statistics and the exports that send nothing: copy rules of each getter,
// round trips through the stand-in, and arguments refused before anything
// is queued.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/include/zentrel.h"
#include "tests/support/zentrel_fixture.h"

namespace {

// Directory shared by most tests here. It defines users alice and bob, environment Live with
// application Quorvane, two Quorvane servers numbered 1 and 2, the server information text and the
// master environment document. Tests that need more append lines to it before logging on.
const char kDirectory[] =
    "user alice secret\n"
    "user bob bobpw\n"
    "env Live\n"
    "app Live Quorvane 50\n"
    "server Live Quorvane 1 files.example 4711\n"
    "server Live Quorvane 2 backup.example 4712\n"
    "serverinfo Keyvorn%20test\n"
    "doc masterenv <MASTER/>\n";

// Fixture for tests that work on the plain directory. Tests that need extra directory lines use
// ZentrelTest directly and log on themselves.
class ZentrelDocuments : public ZentrelTest {
 protected:
  // ASSERT_NO_FATAL_FAILURE ends the test at once if the logon helper fails, so no test body runs
  // without a session.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(LogOnAsAlice(kDirectory)); }
};

// The server information needs a buffer of at least 20: 20 is accepted and 19 is refused with
// InvalidParameter. FindServer returns the port through *size, and FindServers returns the text
// length through it.
TEST_F(ZentrelDocuments, ServerInformationAndServers) {
  // Filled with a marker so a call that must not write can be caught leaving it intact.
  char text[1200] = "untouched";
  ASSERT_EQ(0, api.OrvixGetServerInfo(text, 20));
  EXPECT_STREQ("Keyvorn test", text);
  EXPECT_EQ(OrvixErrInvalidParameter, api.OrvixGetServerInfo(text, 19));

  int size = 1024;
  // Names match regardless of case: "live"/"quorvane" finds the server listed as Live Quorvane 2.
  // On success *size is replaced by that server's port, 4712, not by a length.
  ASSERT_EQ(0, api.OrvixFindServer("live", "quorvane", "2", text, &size));
  EXPECT_STREQ("backup.example", text);
  EXPECT_EQ(4712, size);
  size = 1024;
  // An unknown server number is not an error: the buffer is emptied and *size set to 0.
  ASSERT_EQ(0, api.OrvixFindServer("Live", "Quorvane", "9", text, &size));  // none
  EXPECT_STREQ("", text);
  EXPECT_EQ(0, size);

  size = 1024;
  // An empty number with a limit of 8 lists every server as host:port lines joined by newlines.
  // *size gets the text length without the NUL: 18 + 1 + 19 = 38.
  ASSERT_EQ(0, api.OrvixFindServers("Live", "Quorvane", "", 8, text, &size));
  EXPECT_STREQ("files.example:4711\nbackup.example:4712", text);
  EXPECT_EQ(38, size);
  size = 1024;
  // A limit of 1 keeps only the first listed server.
  ASSERT_EQ(0, api.OrvixFindServers("Live", "Quorvane", "", 1, text, &size));
  EXPECT_STREQ("files.example:4711", text);
  size = 1024;
  // An environment with no servers yields an empty text and size 0, not an error.
  ASSERT_EQ(0, api.OrvixFindServers("Test", "Quorvane", "", 8, text, &size));
  EXPECT_STREQ("", text);
  EXPECT_EQ(0, size);
}

// A host or list that does not fit gives 13 and the size it needs.
TEST_F(ZentrelTest, ServerTextsThatDoNotFit) {
  // 1100 characters exceed the 1024-byte buffer that FindServer is given, so the lookups below
  // must fail.
  std::string host(1100, 'h');
  ASSERT_NO_FATAL_FAILURE(LogOnAsAlice(std::string(kDirectory) + "serverinfo " +
                                       std::string(25, 'i') + "\nserver Live Quorvane 3 " + host +
                                       " 1\n"));
  char text[1200] = "untouched";
  // The 25-character information needs 26 bytes with its NUL, so a size of 25 gives BufferTooSmall
  // and the marker text stays.
  EXPECT_EQ(OrvixErrBufferTooSmall, api.OrvixGetServerInfo(text, 25));
  EXPECT_STREQ("untouched", text);
  int size = 1024;
  EXPECT_EQ(OrvixErrBufferTooSmall, api.OrvixFindServer("Live", "Quorvane", "3", text, &size));
  // The size needed is written back: 1100 host characters plus the NUL make 1101.
  EXPECT_EQ(1101, size);
  size = 1024;
  EXPECT_EQ(OrvixErrBufferTooSmall, api.OrvixFindServers("Live", "Quorvane", "3", 1, text, &size));
  // The FindServers line is the host, ":1" and a NUL, so 1103 is reported.
  EXPECT_EQ(int(host.size()) + 3, size);  // host ":1" NUL
  // The failure is also stored as the last error code.
  EXPECT_EQ(OrvixErrBufferTooSmall, api.GetLastErrorCode());
}

// Documents are copied with *size left as it is; 13 writes what they need.
TEST_F(ZentrelDocuments, DocumentsKeepTheSizeAndGive13WithWhatTheyNeed) {
  char text[300] = "untouched";
  int size = 100;
  // *size is only an input here. A successful copy leaves it at 100 instead of the document
  // length.
  ASSERT_EQ(0, api.OrvixGetMasterEnvXML(text, &size));
  EXPECT_STREQ("<MASTER/>", text);
  EXPECT_EQ(100, size);

  // "<APP>" (5) + 120 + "</APP>" (6) gives 131 characters, which does not fit the 100-byte size
  // used next.
  std::string big = "<APP>" + std::string(120, 'x') + "</APP>";
  ASSERT_EQ(0, api.OrvixSetEnvAppXML("Live", "Quorvane", big.c_str()));
  strcpy(text, "untouched");
  size = 100;
  EXPECT_EQ(OrvixErrBufferTooSmall, api.OrvixGetEnvAppXML("Live", "Quorvane", text, &size));
  // The needed size is 131 + 1 = 132, and the buffer keeps its marker.
  EXPECT_EQ(int(big.size() + 1), size);
  EXPECT_STREQ("untouched", text);
  // This call reuses the 132 written by the failed call, so it now fits. Mixed-case names still
  // find the document.
  ASSERT_EQ(0, api.OrvixGetEnvAppXML("live", "QUORVANE", text, &size));
  EXPECT_EQ(big, text);
  // No such document: an empty buffer, the size as it was.
  size = 200;
  ASSERT_EQ(0, api.OrvixGetEnvAppXML("Live", "Viewer", text, &size));
  EXPECT_STREQ("", text);
  EXPECT_EQ(200, size);

  // Groups: no text gives size 0.
  char groups[1024] = "untouched";
  size = 1024;
  // With no groups text stored, the size is set to 0 instead of being left unchanged.
  ASSERT_EQ(0, api.OrvixGetGroupsXML(groups, &size));
  EXPECT_STREQ("", groups);
  EXPECT_EQ(0, size);
  // Once a groups text exists, the getter copies it and leaves *size at 1024, like the other
  // document getters.
  ASSERT_EQ(0, api.OrvixSetGroupsXML("<GROUPS/>"));
  size = 1024;
  ASSERT_EQ(0, api.OrvixGetGroupsXML(groups, &size));
  EXPECT_STREQ("<GROUPS/>", groups);
  EXPECT_EQ(1024, size);
}

TEST_F(ZentrelDocuments, SchemasSettingsAndServerListsRoundTrip) {
  char text[300];
  int size = 100;
  // size stays 100 across these calls because the getters only read it.
  ASSERT_EQ(0, api.OrvixGetSchemaList(text, &size));
  EXPECT_STREQ("", text);
  ASSERT_EQ(0, api.SetApplicationSchema("Quorvane", "1", "<S1/>"));
  // Imported with an empty version, so its list entry ends right after the separator.
  ASSERT_EQ(0, api.ImportApplicationSchema("Viewer", "", "<S2/>"));
  ASSERT_EQ(0, api.OrvixGetSchemaList(text, &size));
  // Entries are name|version lines with the names lowercased, in the order they were stored.
  EXPECT_STREQ("quorvane|1\nviewer|", text);
  ASSERT_EQ(0, api.GetApplicationSchema("Quorvane", "1", text, &size));
  EXPECT_STREQ("<S1/>", text);

  ASSERT_EQ(0, api.OrvixSetUserAppSettingsXML("bob", "Live", "Quorvane", "<SET/>"));
  // This getter takes the buffer size by value, not through a pointer.
  ASSERT_EQ(0, api.OrvixGetUserAppSettingsXML("bob", "Live", "Quorvane", text, 100));
  EXPECT_STREQ("<SET/>", text);

  size = 256;
  ASSERT_EQ(0, api.OrvixGetAppServerListXML("Live", "Quorvane", text, &size));
  // Before any list is set, the getter returns an empty SERVERLIST element rather than an empty
  // text.
  EXPECT_STREQ("<SERVERLIST></SERVERLIST>", text);  // none kept yet
  ASSERT_EQ(0, api.OrvixSetAppServerListXML("Live", "Quorvane", "<SERVERLIST>a</SERVERLIST>"));
  ASSERT_EQ(0, api.OrvixGetAppServerListXML("Live", "Quorvane", text, &size));
  EXPECT_STREQ("<SERVERLIST>a</SERVERLIST>", text);
  EXPECT_EQ(256, size);
}

// The users' XML: a list that does not come leaves the buffer untouched
// and the size 0.
TEST_F(ZentrelTest, UsersXMLWithoutTextLeavesTheBuffer) {
  // The extra reply line scripts the answer to the users request.
  ASSERT_NO_FATAL_FAILURE(LogOnAsAlice(std::string(kDirectory) + "reply 6648 i:0 n:\n"));
  char text[128] = "untouched";
  int size = 128;
  // The call still returns 0. Only the size is reset to 0; the buffer keeps its marker.
  ASSERT_EQ(0, api.OrvixGetUsersXML(text, &size));
  EXPECT_STREQ("untouched", text);
  EXPECT_EQ(0, size);
}

TEST_F(ZentrelDocuments, UsersXMLReplacesTheUsers) {
  char text[600];
  int size = sizeof text;
  ASSERT_EQ(0, api.OrvixGetUsersXML(text, &size));
  EXPECT_EQ(0, strncmp(text, "<USERS>", 7)) << text;
  EXPECT_NE(nullptr, strstr(text, "<USERNAME>bob</USERNAME>"));
  EXPECT_EQ(int(sizeof text), size);
  // Setting the users replaces the list instead of merging, so bob disappears and only alice
  // remains.
  ASSERT_EQ(0, api.OrvixSetUsersXML("<USERS><USER><USERNAME>alice</USERNAME><PASSWORD>CF9984CF"
                                    "</PASSWORD></USER></USERS>"));
  EXPECT_EQ(1, api.OrvixGetUserCount());
  // Unclosed elements are refused with InvalidXML.
  EXPECT_EQ(OrvixErrInvalidXML, api.OrvixSetUsersXML("<USERS><USER>"));
  ASSERT_EQ(0, api.OrvixSetUserPassword("alice", "Changed1"));
  // After the change the old password no longer logs on, and the failure is reported as
  // UserNotFound.
  EXPECT_EQ(OrvixErrUserNotFound, api.OrvixInternalLogon("alice", "secret"));
  EXPECT_EQ(0, api.OrvixInternalLogon("alice", "Changed1"));
  // bob was removed by the replacing set, so changing his password finds no user.
  EXPECT_EQ(OrvixErrUserNotFound, api.OrvixSetUserPassword("bob", "x"));
}

// The statistics block as the layout places it: types at offsets 0, 32,
// 68 and 104, kind k's document value at 8k and page value at 8k + 4,
// other words at 64, 100 and 136. Document value 100t + 10k + 1, page
// value 100t + 10k + 2; the other words EE EE EE EE.
std::string GreenBlockHex(size_t bytes = 140) {
  // Built at full size and cut down only when hex-encoded, so a shorter block still carries the
  // same leading values.
  unsigned char block[140];
  memset(block, 0, sizeof block);
  auto put = [&block](size_t at, uint32_t v) {
    // Little-endian byte order: the lowest byte of v goes first.
    for (int i = 0; i < 4; ++i) block[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  // Each type takes 32 bytes, four kinds of 8. A 4-byte word separates types 1, 2 and 3 from their
  // predecessors, and one more closes the block, hence 32 → 64 → 68 → 100 → 104 → 136.
  const size_t kTypeAt[] = {0, 32, 68, 104};
  for (uint32_t t = 0; t < 4; ++t) {
    for (uint32_t k = 0; k < 4; ++k) {
      put(kTypeAt[t] + 8 * k, 100 * t + 10 * k + 1);
      put(kTypeAt[t] + 8 * k + 4, 100 * t + 10 * k + 2);
    }
  }
  for (size_t at : {size_t(64), size_t(100), size_t(136)}) put(at, 0xEEEEEEEEu);
  std::string hex;
  char two[3];
  // Two uppercase hex digits per byte, so the default 140 bytes gives 280 characters and 139 gives
  // one byte short.
  for (size_t i = 0; i < bytes; ++i) {
    snprintf(two, sizeof two, "%02X", block[i]);
    hex += two;
  }
  return hex;
}

TEST_F(ZentrelTest, GreenValuesAtTheirOffsets) {
  // Three replies are scripted in order: a full block, a block one byte short, and a reply with no
  // block.
  ASSERT_NO_FATAL_FAILURE(
      LogOnAsAlice(std::string(kDirectory) + "reply 6633 i:0 x:" + GreenBlockHex() +
                   "\nreply 6633 i:0 x:" + GreenBlockHex(139) + "\nreply 6633 i:16\n"));
  // Before any fetch, a valid index reads 0 rather than -1.
  EXPECT_EQ(0, api.GetGreenDocValue(0, 0));  // nothing fetched yet
  ASSERT_EQ(0, api.OrvixGetGreenDataStore("Scan"));
  for (int t = 0; t < 4; ++t) {
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(100 * t + 10 * k + 1, api.GetGreenDocValue(t, k)) << t << " " << k;
      EXPECT_EQ(100 * t + 10 * k + 2, api.GetGreenPageValue(t, k)) << t << " " << k;
    }
  }
  // Type 2 starts at 68, kind 1 adds 8 and the page half adds 4, giving offset 80, where the value
  // is 200 + 10 + 2 = 212.
  EXPECT_EQ(212, api.GetGreenPageValue(2, 1));  // the i32 at offset 80
  // Types outside 0..3 and kinds outside 0..3 read as -1, whichever index is wrong.
  EXPECT_EQ(-1, api.GetGreenDocValue(4, 0));
  EXPECT_EQ(-1, api.GetGreenPageValue(0, -1));
  EXPECT_EQ(-1, api.GetGreenDocValue(-1, 0));
  // A block one byte short is refused whole; the last one stays.
  EXPECT_EQ(OrvixErrComms, api.OrvixGetGreenDataStore("Scan"));
  EXPECT_EQ(OrvixErrComms, api.GetLastErrorCode());
  // Values from the first block survive the refused fetch: type 3 kind 3's page value is 300 + 30
  // + 2 = 332.
  EXPECT_EQ(332, api.GetGreenPageValue(3, 3));
  // The third reply's code, 16, is returned as is, and the stored values are again untouched.
  EXPECT_EQ(16, api.OrvixGetGreenDataStore("Scan"));
  EXPECT_EQ(331, api.GetGreenDocValue(3, 3));
}

TEST_F(ZentrelDocuments, GreenValuesKeptByTheServer) {
  ASSERT_EQ(0, api.OrvixSetGreenDataValue("Scan", 1, 2, 5, 50));
  // Incrementing by 30 adds 1 to the document value (5 → 6) and 30 to the page value (50 → 80).
  // The store name matches regardless of case.
  ASSERT_EQ(0, api.OrvixIncrementGreenDataValue("scan", 1, 2, 30));
  ASSERT_EQ(0, api.OrvixSetGreenDataValue("Scan", 3, 0, 7, 70));
  ASSERT_EQ(0, api.OrvixGetGreenDataStore("SCAN"));
  EXPECT_EQ(6, api.GetGreenDocValue(1, 2));
  EXPECT_EQ(80, api.GetGreenPageValue(1, 2));
  EXPECT_EQ(7, api.GetGreenDocValue(3, 0));
  // After the ad hoc reset, type 3's value reads 0 while type 1's page value keeps 80.
  ASSERT_EQ(0, api.OrvixResetGreenAdHocValues("Scan"));
  ASSERT_EQ(0, api.OrvixGetGreenDataStore("Scan"));
  EXPECT_EQ(0, api.GetGreenDocValue(3, 0));
  EXPECT_EQ(80, api.GetGreenPageValue(1, 2));
  // Initialising clears the type 1 values as well.
  ASSERT_EQ(0, api.OrvixInitGreenData());
  ASSERT_EQ(0, api.OrvixGetGreenDataStore("Scan"));
  EXPECT_EQ(0, api.GetGreenPageValue(1, 2));
  // Type 4 is beyond the four types, so it is refused with InvalidParameter.
  EXPECT_EQ(OrvixErrInvalidParameter, api.OrvixSetGreenDataValue("Scan", 4, 0, 1, 1));
}

// Arguments that break a rule of the export give 2 (stored as the last
// error code) and nothing is sent; the copies are not offered (47).
TEST_F(ZentrelDocuments, RefusedBeforeAnythingIsSent) {
  char b[1200];
  // Each size is one below the smallest the export accepts: 10, 20, 100 and 1024. They are named
  // variables so the lambdas can pass their addresses.
  int s9 = 9, s19 = 19, s99 = 99, s100 = 100, s1023 = 1023;
  struct Case {
    const char *what;
    // Exports that return a pointer or flag are wrapped so success maps to 0 and failure to the
    // stored last error code, letting every case compare a single int.
    std::function<int()> call;
    int expect;
  };
  // A short alias keeps the lambdas on one line. The lambdas capture by reference, so they call
  // the fixture's live api object.
  ZentrelApi &a = api;
  const std::vector<Case> cases = {
      {"AddUser bad name", [&] { return a.OrvixAddUser("bad,name") ? 0 : a.GetLastErrorCode(); },
       2},
      {"AddUser null", [&] { return a.OrvixAddUser(nullptr) ? 0 : a.GetLastErrorCode(); }, 2},
      {"DeleteUser empty", [&] { return a.OrvixDeleteUser(""); }, 2},
      {"UpdateUser null", [&] { return a.OrvixUpdateUser(nullptr); }, 2},
      {"AddGroup digit", [&] { return a.OrvixAddGroup("1abc") ? 0 : a.GetLastErrorCode(); }, 2},
      {"DeleteGroup blank", [&] { return a.OrvixDeleteGroup("a b"); }, 2},
      {"UpdateGroup null", [&] { return a.OrvixUpdateGroup(nullptr); }, 2},
      {"GetNamedGroup bad", [&] { return a.OrvixGetNamedGroup("-x") ? 0 : a.GetLastErrorCode(); },
       2},
      {"GetEnvNameList size 0", [&] { return a.OrvixGetEnvNameList(b, 0); }, 2},
      {"GetEnvNameList null", [&] { return a.OrvixGetEnvNameList(nullptr, 10); }, 2},
      {"AddEnvironment digit", [&] { return a.OrvixAddEnvironment("9x"); }, 2},
      {"GetEnvDescription empty", [&] { return a.OrvixGetEnvDescription("", b, &s100); }, 2},
      {"GetEnvDescription size 9", [&] { return a.OrvixGetEnvDescription("Live", b, &s9); }, 2},
      {"GetEnvDescription no size", [&] { return a.OrvixGetEnvDescription("Live", b, nullptr); },
       2},
      {"SetEnvDescription null", [&] { return a.OrvixSetEnvDescription("Live", nullptr); }, 2},
      {"AddApplicationToEnvironment blank",
       [&] { return a.OrvixAddApplicationToEnvironment("Live", "a b"); }, 2},
      {"GetAppNameListForEnv size 0", [&] { return a.OrvixGetAppNameListForEnv("Live", b, 0); }, 2},
      {"GetApp null", [&] { return a.OrvixGetApp(nullptr, "Quorvane"); }, 2},
      {"GetParamTreeNode 0", [&] { return a.OrvixGetParamTreeNode(0); }, 2},
      {"GetParamTree empty app", [&] { return a.OrvixGetParamTree("Live", "", "S", 0, 0); }, 2},
      {"SetAppParamStringValue empty path",
       [&] { return a.OrvixSetAppParamStringValue("Live", "Quorvane", "", "v"); }, 2},
      {"DeleteSetting uid 0", [&] { return a.OrvixDeleteSetting("Live", "Quorvane", 0); }, 2},
      {"DeleteSetting empty env", [&] { return a.OrvixDeleteSetting("", "Quorvane", 1); }, 2},
      {"DeleteEnvironment MASTER", [&] { return a.OrvixDeleteEnvironment("MASTER"); }, 2},
      {"DeleteApplication empty", [&] { return a.OrvixDeleteApplication("Live", ""); }, 2},
      {"GetCurUserField empty", [&] { return a.OrvixGetCurUserField("", b, 10); }, 2},
      {"GetCurUserField size 0", [&] { return a.OrvixGetCurUserField("F", b, 0); }, 2},
      {"GetCurUserFieldEx empty", [&] { return a.OrvixGetCurUserFieldEx("a", "b", "", b, 10); }, 2},
      {"SetCurUserField empty", [&] { return a.OrvixSetCurUserField("", "v"); }, 2},
      {"GetCurUserLanguage size 9", [&] { return a.OrvixGetCurUserLanguage("Q", b, &s9); }, 2},
      {"AddUserEnv empty", [&] { return a.OrvixAddUserEnv("", "Live"); }, 2},
      {"DeleteUserEnv empty", [&] { return a.OrvixDeleteUserEnv("bob", ""); }, 2},
      {"OtherLogoff null", [&] { return a.OrvixOtherLogoff(nullptr); }, 2},
      {"GetUserNameFromSIDStr null", [&] { return a.GetUserNameFromSIDStr(nullptr, b, 16); }, 2},
      {"GetSIDEnvironment size 19", [&] { return a.OrvixGetSIDEnvironment("0A", b, &s19); }, 2},
      {"GetServerInfo size 19", [&] { return a.OrvixGetServerInfo(b, 19); }, 2},
      {"FindServer size 1023", [&] { return a.OrvixFindServer("L", "Q", "1", b, &s1023); }, 2},
      {"GetUserAppSettingsXML null",
       [&] { return a.OrvixGetUserAppSettingsXML(nullptr, "b", "c", b, 100); }, 2},
      {"GetUserAppSettingsXML size 99",
       [&] { return a.OrvixGetUserAppSettingsXML("a", "b", "c", b, 99); }, 2},
      {"SetUserAppSettingsXML null",
       [&] { return a.OrvixSetUserAppSettingsXML("a", "b", "c", nullptr); }, 2},
      {"GetUsersXML size 99", [&] { return a.OrvixGetUsersXML(b, &s99); }, 2},
      {"SetUsersXML empty", [&] { return a.OrvixSetUsersXML(""); }, 2},
      {"SetUserXML empty", [&] { return a.OrvixSetUserXML("bob", ""); }, 2},
      {"SetUserDetailsXML empty user", [&] { return a.OrvixSetUserDetailsXML("", "<D/>"); }, 2},
      {"SetUserOptionsXML null", [&] { return a.OrvixSetUserOptionsXML("bob", nullptr); }, 2},
      {"GetMasterEnvXML size 99", [&] { return a.OrvixGetMasterEnvXML(b, &s99); }, 2},
      {"GetEnvAppXML empty", [&] { return a.OrvixGetEnvAppXML("", "Q", b, &s100); }, 2},
      {"SetEnvAppXML empty", [&] { return a.OrvixSetEnvAppXML("Live", "Q", ""); }, 2},
      {"ImportApplicationSchema empty a", [&] { return a.ImportApplicationSchema("", "b", "c"); },
       2},
      {"ImportApplicationSchema null b",
       [&] { return a.ImportApplicationSchema("a", nullptr, "c"); }, 2},
      {"SetApplicationSchema null", [&] { return a.SetApplicationSchema(nullptr, "b", "c"); }, 2},
      {"GetApplicationSchema null", [&] { return a.GetApplicationSchema("a", nullptr, b, &s100); },
       2},
      {"GetSchemaList size 99", [&] { return a.OrvixGetSchemaList(b, &s99); }, 2},
      {"SetUserAppBranchXML empty c",
       [&] { return a.OrvixSetUserAppBranchXML("a", "b", "", "d", 1, "e"); }, 2},
      {"SetUserAppBranchXML null e",
       [&] { return a.OrvixSetUserAppBranchXML("a", "b", "c", "d", 1, nullptr); }, 2},
      {"SetPWRules null", [&] { return a.OrvixSetPWRules(nullptr); }, 2},
      {"SetUserPassword empty user", [&] { return a.OrvixSetUserPassword("", "x"); }, 2},
      {"SetUserPassword null", [&] { return a.OrvixSetUserPassword("bob", nullptr); }, 2},
      {"CopyEnvironment empty", [&] { return a.OrvixCopyEnvironment("a", ""); }, 2},
      {"CopyApplication null", [&] { return a.OrvixCopyApplication("a", "b", nullptr); }, 2},
      {"CopyEnvironment", [&] { return a.OrvixCopyEnvironment("Live", "Test"); }, 47},
      {"CopyApplication", [&] { return a.OrvixCopyApplication("Live", "Test", "Quorvane"); }, 47},
  };
  // Counts the requests already logged during logon, so any request sent by a refused call would
  // raise the count.
  size_t before = RequestLines().size();
  for (const Case &c : cases) {
    EXPECT_EQ(c.expect, c.call()) << c.what;
    // Each refusal, 47 included, must also be left as the last error code.
    EXPECT_EQ(c.expect, api.GetLastErrorCode()) << c.what;
  }
  // Unchanged line count: no case sent anything.
  EXPECT_EQ(before, RequestLines().size());
}

}  // namespace
