// Every command export's request as the proxy receives it: the items after
// the command header, in their order on the wire, and the reply
// descriptor, one case (and one process) per export. The expected items
// are written from the command tables: a u32 is {"i" : n} with n its "%d"
// form; a counted string is its length with the NUL, then the bytes with
// the NUL as Base64 (a null text is the length 0 alone); a block is its
// length, then its bytes.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/include/zentrel.h"
#include "tests/peers/wire/base64_text.h"
#include "tests/support/zentrel_fixture.h"

namespace {

// The login server's data for every case; alice logs on.
const char kDirectory[] =
    "user alice secret\n"
    "user bob bobpw\n"
    "user carol carolpw\n"
    "userinfo alice forename=Alice surname=Smith field:Dept=Sales defaultenv=Live\n"
    "userinfo carol forename=Carol groups=G1\n"
    "group Admins All alice bob\n"
    "env Live Production\n"
    "env Test\n"
    "app Live Quorvane 50\n"
    "app Live Viewer 51\n"
    "node Live Quorvane config Settings 100 0\n"
    "node Live Quorvane config Settings\\Timeout 101 2 30\n"
    "node Live Quorvane config Settings\\Name 102 0 Acme\n"
    "server Live Quorvane 1 files.example 4711\n"
    "doc schema|quorvane|1 <S/>\n"
    "version 10\n"
    "pwrules m8g2\n";

// One expected item after the header.
struct Wire {
  // Int is one item. Text is a length item and then a data item. NoText is the length 0 alone.
  // Block is a length item and then a data item with no added NUL.
  enum Kind { Int, Text, NoText, Block } kind;
  uint32_t value;
  std::string bytes;  // Text: the text; Block: the bytes
};
Wire U(uint32_t v) { return Wire{Wire::Int, v, ""}; }
Wire S(const std::string &t) { return Wire{Wire::Text, 0, t}; }
Wire N() { return Wire{Wire::NoText, 0, ""}; }
// Turns each pair of hex digits into one byte, e.g. "0A0B" into 0x0A and 0x0B. A trailing odd
// digit is dropped by the i + 1 check.
Wire B(const std::string &hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
  return Wire{Wire::Block, 0, bytes};
}

// The SID is only known after the logon in the test body, so a row names it through this marker,
// and ItemsText swaps in the real text.
const char kSidMarker[] = "$SID";  // stands for the session's SID text

// Builds the expected text of the data array: the command header, then every item in row order.
std::string ItemsText(uint32_t command, const std::vector<Wire> &items, const std::string &sid) {
  // Every request starts with the command and two zero items, e.g. {"i" : 6500}, {"i" : 0}, {"i" :
  // 0}.
  std::string out = "{\"i\" : " + std::to_string(command) + "}, {\"i\" : 0}, {\"i\" : 0}";
  for (const Wire &w : items) {
    // An Int with its high bit set, such as U(0xCF9984CF), prints as a negative number through the
    // int32_t cast below.
    switch (w.kind) {
      // Written as "%d" of the 32-bit item.
      case Wire::Int: out += ", {\"i\" : " + std::to_string(int32_t(w.value)) + "}"; break;
      // A null text sends only its length item, 0, with no data item.
      case Wire::NoText: out += ", {\"i\" : 0}"; break;
      // The length counts the NUL: S("bob") gives {"i" : 4} and then the Base64 of "bob" with its
      // NUL.
      case Wire::Text: {
        std::string text = w.bytes == kSidMarker ? sid : w.bytes;
        out += ", {\"i\" : " + std::to_string(text.size() + 1) + "}, {\"d\" : \"" +
               peerwire::Base64Text(text + std::string(1, '\0')) + "\"}";
        break;
      }
      // A block's length is its byte count alone, and no NUL is added before encoding.
      case Wire::Block:
        out += ", {\"i\" : " + std::to_string(w.bytes.size()) + "}, {\"d\" : \"" +
               peerwire::Base64Text(w.bytes) + "\"}";
        break;
    }
  }
  return out;
}

// One export: call's result must equal expect, and its single request of command must carry items
// and descriptor.
struct Row {
  const char *name;
  std::function<int(ZentrelApi &)> call;
  int expect;
  uint32_t command;
  std::vector<Wire> items;
  // Compared as text with what follows "response" in the request line.
  const char *descriptor;
};

// User "carol" with the e-mail c@x: uid 12, the header words the server
// gave (1, 0, flags 2, 0), her hash, no fields; forename, no surname,
// e-mail, group list, no further text; extension values 0, 0.
const char kCarolBlock[] =
    "0C000000"
    "01000000"
    "00000000"
    "02000000"
    "00000000"
    "19B374AD"
    "00000000"
    "06000000"
    "6361726F6C00"
    "06000000"
    "4361726F6C00"
    "00000000"
    "04000000"
    "63407800"
    "03000000"
    "473100"
    "00000000"
    "00000000"
    "00000000";

// Group "Admins" (uid 5000, kind 2) described "Ops", members alice, bob
// and carol.
const char kAdminsBlock[] =
    "88130000"
    "02000000"
    "00000000"
    "00000000"
    "00000000"
    "03000000"
    "07000000"
    "41646D696E7300"
    "04000000"
    "4F707300"
    "06000000"
    "616C69636500"
    "04000000"
    "626F6200"
    "06000000"
    "6361726F6C00";

// Turns a handle into 0 or -1, so exports that return handles fit the int result of a row.
int Handle(const void *h) { return h != nullptr ? 0 : -1; }

int Buffer(std::function<int(char *, int)> f) {
  // 1100 bytes is larger than any reply these rows get, so a buffer-size code would show up as a
  // wrong result.
  char buffer[1100];
  return f(buffer, int(sizeof buffer));
}

int SizedBuffer(std::function<int(char *, int *)> f) {
  char buffer[1100];
  int size = int(sizeof buffer);
  return f(buffer, &size);
}

// Expected results follow kDirectory: 3 users for the counts, 1 group and server version 10.
const std::vector<Row> &Rows() {
  using A = ZentrelApi;
  static const std::vector<Row> rows = {
      // Users and groups.
      {"GetUserCount", [](A &a) { return a.OrvixGetUserCount(); }, 3, 6500, {}, "I"},
      {"GetAllUsers", [](A &a) { return a.OrvixGetAllUsers(); }, 3, 6502, {U(1), U(0)}, "I  L D-1"},
      {"GetNamedUser",
       [](A &a) { return Handle(a.OrvixGetNamedUser("bob")); },
       0,
       6503,
       {S("bob"), U(1), U(0)},
       "I L D-1"},
      {"AddUser", [](A &a) { return Handle(a.OrvixAddUser("dave")); }, 0, 6504, {S("dave")}, "I"},
      {"DeleteUser", [](A &a) { return a.OrvixDeleteUser("bob"); }, 0, 6506, {S("bob")}, "I"},
      {"UpdateUser",
       [](A &a) {
         // The GetNamedUser request sent here has a different command, so the test's filter on
         // 6505 ignores it.
         UserHandle carol = a.OrvixGetNamedUser("carol");
         // This e-mail is what makes the sent block equal kCarolBlock.
         a.SetUserEmail(carol, "c@x");
         return a.OrvixUpdateUser(carol);
       },
       0,
       6505,
       {U(1), B(kCarolBlock)},
       "I"},
      {"GetGroupCount", [](A &a) { return a.OrvixGetGroupCount(); }, 1, 6607, {}, "I"},
      {"GetAllGroups",
       [](A &a) { return a.OrvixGetAllGroups(); },
       1,
       6609,
       {U(1), U(0)},
       "I I I L D-1"},
      {"GetNamedGroup",
       [](A &a) { return Handle(a.OrvixGetNamedGroup("Admins")); },
       0,
       6610,
       {S("Admins"), U(1), U(0)},
       "I L D-1"},
      {"AddGroup",
       [](A &a) { return Handle(a.OrvixAddGroup("Sales")); },
       0,
       6611,
       {S("Sales")},
       "I"},
      {"DeleteGroup",
       [](A &a) { return a.OrvixDeleteGroup("Admins"); },
       0,
       6613,
       {S("Admins")},
       "I"},
      {"UpdateGroup",
       [](A &a) {
         GroupHandle admins = a.OrvixGetNamedGroup("Admins");
         // The description and the added member are what make the sent block equal kAdminsBlock.
         a.SetGroupDescription(admins, "Ops");
         a.AddUserToGroup(admins, "carol");
         return a.OrvixUpdateGroup(admins);
       },
       0,
       6612,
       {U(1), B(kAdminsBlock)},
       "I"},
      // Environments, applications and parameter trees.
      {"GetEnvNameList",
       [](A &a) { return Buffer(a.OrvixGetEnvNameList); },
       0,
       6614,
       {},
       "C0 L D-1"},
      {"AddEnvironment",
       [](A &a) { return a.OrvixAddEnvironment("Spare"); },
       0,
       6615,
       {S("Spare")},
       "I"},
      {"GetEnvDescription",
       [](A &a) {
         return SizedBuffer(
             [&a](char *b, int *s) { return a.OrvixGetEnvDescription("Live", b, s); });
       },
       0,
       6656,
       {S("Live")},
       "C0 L D-1"},
      {"SetEnvDescription",
       [](A &a) { return a.OrvixSetEnvDescription("Live", "Production"); },
       0,
       6657,
       {S("Live"), S("Production")},
       "I"},
      {"AddApplicationToEnvironment",
       [](A &a) { return a.OrvixAddApplicationToEnvironment("Test", "Quorvane"); },
       0,
       6616,
       {S("Test"), S("Quorvane")},
       "I"},
      {"GetAppNameListForEnv",
       [](A &a) {
         return Buffer([&a](char *b, int s) { return a.OrvixGetAppNameListForEnv("Live", b, s); });
       },
       0,
       6618,
       {S("Live")},
       "C0 L D-1"},
      {"GetApp",
       [](A &a) { return a.OrvixGetApp("Live", "Quorvane"); },
       0,
       6617,
       {U(1), U(0), S("Live"), S("Quorvane")},
       "I I L D-1"},
      {"GetParamTreeNode",
       [](A &a) { return a.OrvixGetParamTreeNode(101); },
       0,
       6620,
       {U(101), U(1), U(0)},
       "I I L D-1"},
      {"GetParamTree",
       [](A &a) {
         // Loads the application first. Its 6617 request is not counted because the filter is on
         // 6622.
         a.OrvixGetApp("Live", "Quorvane");
         return a.OrvixGetParamTree("Live", "Quorvane", "Settings", 0, 1);
       },
       0,
       6622,
       {S("Live"), S("Quorvane"), S("Settings"), U(0), U(1), U(1), U(0)},
       "C0 I L D-1"},
      {"SetAppParamStringValue",
       [](A &a) {
         // The null environment goes out as N(), the length 0 alone.
         return a.OrvixSetAppParamStringValue(nullptr, "Quorvane", "Settings\\Name", "X");
       },
       0,
       6619,
       {N(), S("Quorvane"), S("Settings\\Name"), S("X")},
       "I"},
      {"DeleteSetting",
       [](A &a) { return a.OrvixDeleteSetting("Live", "Quorvane", 102); },
       0,
       6621,
       {U(102), S("Live"), S("Quorvane")},
       "I"},
      {"DeleteEnvironment",
       [](A &a) { return a.OrvixDeleteEnvironment("Test"); },
       0,
       6624,
       {S("Test")},
       "I"},
      {"DeleteApplication",
       [](A &a) { return a.OrvixDeleteApplication("Live", "Viewer"); },
       0,
       6623,
       {S("Live"), S("Viewer")},
       "I"},
      // The current user and sessions.
      {"GetCurUserField",
       [](A &a) {
         return Buffer([&a](char *b, int s) { return a.OrvixGetCurUserField("Dept", b, s); });
       },
       0,
       6626,
       {S("Dept")},
       "C0 L D-1"},
      {"GetCurUserFieldEx",
       [](A &a) {
         return Buffer([&a](char *b, int s) {
           // The null first argument goes out as N().
           return a.OrvixGetCurUserFieldEx(nullptr, "App", "Level", b, s);
         });
       },
       0,
       6670,
       {N(), S("App"), S("Level")},
       "C0 L D-1"},
      {"SetCurUserField",
       [](A &a) { return a.OrvixSetCurUserField("Dept", nullptr); },
       0,
       6625,
       {S("Dept"), N()},
       "I"},
      {"GetCurUserDetails",
       [](A &a) {
         char one[64];
         // The same command as IsGuestUser, told apart by its first item: 7 here, 8 there.
         return a.OrvixGetCurUserDetails(one, sizeof one, nullptr, 0, nullptr, 0);
       },
       0,
       6629,
       {U(7)},
       "C0 L D-1 L D-1 L D-1"},
      {"IsGuestUser", [](A &a) { return a.OrvixIsGuestUser(); }, 0, 6629, {U(8)}, "I I"},
      {"SetCurUserPassword",
       [](A &a) { return a.OrvixSetCurUserPassword("secret", "Newpass1"); },
       0,
       6630,
       {U(0xCF9984CF), U(0x8519BDBD)},
       "I"},
      {"GetCurUserDefaultEnvironment",
       [](A &a) { return SizedBuffer(a.OrvixGetCurUserDefaultEnvironment); },
       0,
       6666,
       {},
       "C0 L D-1"},
      {"SetCurUserDefaultEnvironment",
       [](A &a) { return a.OrvixSetCurUserDefaultEnvironment("Test"); },
       0,
       6667,
       {S("Test")},
       "I"},
      {"GetCurUserLanguage",
       [](A &a) {
         return SizedBuffer(
             [&a](char *b, int *s) { return a.OrvixGetCurUserLanguage("Quorvane", b, s); });
       },
       0,
       6668,
       {S("Quorvane")},
       "C0 L D-1"},
      {"SetCurUserLanguage",
       [](A &a) { return a.OrvixSetCurUserLanguage("Quorvane", "de"); },
       0,
       6669,
       {S("Quorvane"), S("de")},
       "I"},
      {"AddUserEnv",
       [](A &a) { return a.OrvixAddUserEnv("bob", "Test"); },
       0,
       6640,
       {S("bob"), S("Test")},
       "I"},
      {"DeleteUserEnv",
       [](A &a) {
         // Adds the environment first, so the delete has something to remove. The 6640 request is
         // filtered out.
         a.OrvixAddUserEnv("bob", "Test");
         return a.OrvixDeleteUserEnv("bob", "Test");
       },
       0,
       6641,
       {S("bob"), S("Test")},
       "I"},
      {"Logoff", [](A &a) { return a.OrvixLogoff(); }, 0, 6004, {}, ""},
      {"OtherLogoff",
       [](A &a) { return a.OrvixOtherLogoff("0A0B0C0D"); },
       0,
       6662,
       {S("0A0B0C0D")},
       ""},
      {"GetUserNameFromSIDStr",
       [](A &a) {
         char sid[16];
         a.GetSIDStr(sid, sizeof sid);
         // The SID read here is the one that kSidMarker stands for in the expected items.
         return Buffer([&a, &sid](char *b, int s) { return a.GetUserNameFromSIDStr(sid, b, s); });
       },
       0,
       6636,
       {S(kSidMarker)},
       "C0 L D-1"},
      {"GetSIDEnvironment",
       [](A &a) {
         // No session has this SID text, so the result is 6, but the request still goes out with
         // the text as given.
         return SizedBuffer(
             [&a](char *b, int *s) { return a.OrvixGetSIDEnvironment("0A0B0C0D", b, s); });
       },
       6,
       6671,
       {S("0A0B0C0D")},
       "C0 L D-1"},
      {"GetCurEnvironment",
       [](A &a) { return SizedBuffer(a.OrvixGetCurEnvironment); },
       0,
       6671,
       {S(kSidMarker)},
       "C0 L D-1"},
      {"SetCurEnvironment",
       [](A &a) { return a.OrvixSetCurEnvironment("Test"); },
       0,
       6673,
       {S("Test")},
       "I"},
      // The server.
      {"GetServerInfo", [](A &a) { return Buffer(a.OrvixGetServerInfo); }, 0, 6627, {}, "L D-1"},
      {"GetServerVer", [](A &a) { return int(a.OrvixGetServerVer()); }, 10, 6628, {}, "I"},
      {"ClearOldConnections",
       [](A &a) { return a.OrvixClearOldConnections(""); },
       0,
       6679,
       {S("")},
       "I"},
      {"KickUsers",
       [](A &a) { return a.OrvixKickUsers("bob:carol"); },
       0,
       6680,
       {S("bob:carol")},
       "I"},
      {"FindServer",
       [](A &a) {
         return SizedBuffer(
             [&a](char *b, int *s) { return a.OrvixFindServer("Live", "Quorvane", "1", b, s); });
       },
       0,
       6683,
       {S("Live"), S("Quorvane"), S("1")},
       "C0 I L D-1"},
      {"FindServers",
       [](A &a) {
         return SizedBuffer([&a](char *b, int *s) {
           // The null third argument goes out as N(), and the count 4 goes out as U(4).
           return a.OrvixFindServers("Live", "Quorvane", nullptr, 4, b, s);
         });
       },
       0,
       6684,
       {S("Live"), S("Quorvane"), N(), U(4)},
       "L D-1"},
      // XML documents and schemas.
      {"GetUserAppSettingsXML",
       [](A &a) {
         return Buffer(
             [&a](char *b, int s) { return a.OrvixGetUserAppSettingsXML("a", "b", "c", b, s); });
       },
       0,
       6637,
       {S("a"), S("b"), S("c")},
       "C0 L D-1"},
      {"SetUserAppSettingsXML",
       [](A &a) { return a.OrvixSetUserAppSettingsXML("a", "b", "c", "<X/>"); },
       0,
       6639,
       {S("a"), S("b"), S("c"), S("<X/>")},
       "I"},
      {"GetUserXML",
       [](A &a) {
         return SizedBuffer([&a](char *b, int *s) { return a.OrvixGetUserXML("bob", b, s); });
       },
       0,
       6649,
       {S("bob")},
       "C0 L D-1"},
      {"GetUsersXML",
       [](A &a) { return SizedBuffer(a.OrvixGetUsersXML); },
       0,
       6648,
       {},
       "C0 L D-1"},
      {"SetUsersXML",
       [](A &a) {
         return a.OrvixSetUsersXML("<USERS><USER><USERNAME>alice</USERNAME></USER></USERS>");
       },
       0,
       6655,
       {S("<USERS><USER><USERNAME>alice</USERNAME></USER></USERS>")},
       "I"},
      {"SetUserXML",
       [](A &a) { return a.OrvixSetUserXML("bob", "<USER/>"); },
       0,
       6652,
       {S("bob"), S("<USER/>")},
       "I"},
      {"SetUserDetailsXML",
       [](A &a) { return a.OrvixSetUserDetailsXML("bob", "<D/>"); },
       0,
       6650,
       {S("bob"), S("<D/>")},
       "I"},
      {"SetUserOptionsXML",
       [](A &a) { return a.OrvixSetUserOptionsXML("bob", "<O/>"); },
       0,
       6651,
       {S("bob"), S("<O/>")},
       "I"},
      {"GetMasterEnvXML",
       [](A &a) { return SizedBuffer(a.OrvixGetMasterEnvXML); },
       0,
       6645,
       {},
       "C0 L D-1"},
      {"GetEnvAppXML",
       [](A &a) {
         return SizedBuffer(
             [&a](char *b, int *s) { return a.OrvixGetEnvAppXML("Live", "Quorvane", b, s); });
       },
       0,
       6646,
       {S("Live"), S("Quorvane")},
       "C0 L D-1"},
      {"SetEnvAppXML",
       [](A &a) { return a.OrvixSetEnvAppXML("Live", "Quorvane", "<A/>"); },
       0,
       6647,
       {S("Live"), S("Quorvane"), S("<A/>")},
       "I"},
      {"ImportApplicationSchema",
       [](A &a) { return a.ImportApplicationSchema("Quorvane", "", "<S/>"); },
       0,
       6653,
       {S("Quorvane"), S(""), S("<S/>")},
       "I"},
      {"SetApplicationSchema",
       [](A &a) { return a.SetApplicationSchema("Quorvane", "2", "<S/>"); },
       0,
       6642,
       {S("Quorvane"), S("2"), S("<S/>")},
       "I"},
      {"GetApplicationSchema",
       [](A &a) {
         return SizedBuffer(
             [&a](char *b, int *s) { return a.GetApplicationSchema("Quorvane", "1", b, s); });
       },
       0,
       6643,
       {S("Quorvane"), S("1")},
       "C0 L D-1"},
      {"GetSchemaList",
       [](A &a) { return SizedBuffer(a.OrvixGetSchemaList); },
       0,
       6644,
       {},
       "C0 L D-1"},
      {"SetUserAppBranchXML",
       [](A &a) {
         // On the wire the XML text comes before the 3, although the call passes the 3 first.
         return a.OrvixSetUserAppBranchXML("bob", "Live", "Quorvane", "Settings", 3, "<B/>");
       },
       0,
       6664,
       {S("bob"), S("Live"), S("Quorvane"), S("Settings"), S("<B/>"), U(3)},
       "I"},
      {"SetCurUserAppBranchXML",
       [](A &a) { return a.OrvixSetCurUserAppBranchXML("Live", "Quorvane", nullptr, 2, "<B/>"); },
       0,
       6674,
       {S("Live"), S("Quorvane"), N(), S("<B/>"), U(2)},
       "I"},
      {"GetAppServerListXML",
       [](A &a) {
         return SizedBuffer([&a](char *b, int *s) {
           return a.OrvixGetAppServerListXML("Live", "Quorvane", b, s);
         });
       },
       0,
       6675,
       {S("Live"), S("Quorvane")},
       "C0 L D-1"},
      {"SetAppServerListXML",
       [](A &a) { return a.OrvixSetAppServerListXML("Live", "Quorvane", "<SERVERLIST/>"); },
       0,
       6676,
       {S("Live"), S("Quorvane"), S("<SERVERLIST/>")},
       "I"},
      {"GetGroupsXML",
       [](A &a) { return SizedBuffer(a.OrvixGetGroupsXML); },
       0,
       6681,
       {},
       "C0 L D-1"},
      {"SetGroupsXML",
       [](A &a) { return a.OrvixSetGroupsXML("<GROUPS/>"); },
       0,
       6682,
       {S("<GROUPS/>")},
       "I"},
      // Passwords.
      {"GetPWRules",
       [](A &a) {
         char rules[32];
         int size = int(sizeof rules);
         // The rules are read from the server, so this is the only row sending 6663, with no items
         // after the header.
         return a.OrvixGetPWRules(rules, &size);
       },
       0,
       6663,
       {},
       "L D-1"},
      {"SetPWRules", [](A &a) { return a.OrvixSetPWRules("m8g2"); }, 0, 6665, {S("m8g2")}, "I"},
      {"SetUserPassword",
       [](A &a) { return a.OrvixSetUserPassword("bob", "pw"); },
       0,
       6654,
       {S("bob"), U(0x17DA63A7)},
       "I"},
      // Green statistics.
      {"IncrementGreenDataValue",
       [](A &a) { return a.OrvixIncrementGreenDataValue("Scan", 1, 2, 30); },
       0,
       6631,
       {U(1), U(2), U(30), S("Scan")},
       "I"},
      {"SetGreenDataValue",
       [](A &a) { return a.OrvixSetGreenDataValue("Scan", 1, 2, 5, 50); },
       0,
       6632,
       {U(1), U(2), U(5), U(50), S("Scan")},
       "I"},
      {"GetGreenDataStore",
       [](A &a) { return a.OrvixGetGreenDataStore("Scan"); },
       0,
       6633,
       {S("Scan"), U(1)},
       "C0 D140"},
      {"InitGreenData", [](A &a) { return a.OrvixInitGreenData(); }, 0, 6634, {}, "I"},
      {"ResetGreenAdHocValues",
       [](A &a) { return a.OrvixResetGreenAdHocValues("Scan"); },
       0,
       6635,
       {S("Scan")},
       "I"},
  };
  return rows;
}

class ZentrelRequestItems : public ZentrelTest, public ::testing::WithParamInterface<size_t> {};

// The request of the row's command (there must be exactly one): its items
// and its descriptor.
TEST_P(ZentrelRequestItems, ItemsAndDescriptorOnTheWire) {
  // Each instance runs one row in its own test with a fresh fixture.
  const Row &row = Rows()[GetParam()];
  Start(kDirectory);
  Connect(7);
  // Every row runs logged on as alice. Requests made during the logon have other commands and are
  // not matched.
  ASSERT_EQ(0, api.OrvixInternalLogon("alice", "secret"));
  char sid[16];
  // Read after the logon, for the kSidMarker items in ItemsText.
  ASSERT_EQ(0, api.GetSIDStr(sid, sizeof sid));
  // On a mismatch the last error is printed, to show why the export failed.
  EXPECT_EQ(row.expect, row.call(api)) << "last error " << api.GetLastErrorCode();

  // Matches only lines whose data array begins with this command, so requests from preparatory
  // calls are skipped.
  const std::string head = "\"data\" : [{\"i\" : " + std::to_string(row.command) + "}, ";
  std::vector<std::string> found;
  for (const std::string &line : RequestLines())
    if (line.find(head) != std::string::npos) found.push_back(line);
  // Exactly one match: an export that sent its command twice, or not at all, fails here.
  ASSERT_EQ(1u, found.size()) << row.name;
  const std::string &line = found[0];
  // 10 is the length of "\"data\" : [", so start is the first character of the header item.
  size_t start = line.find("\"data\" : [") + 10;
  const std::string tail = "], \"response\" : \"";
  size_t end = line.find(tail, start);
  ASSERT_NE(std::string::npos, end) << line;
  // The whole item text is compared at once, so order, lengths and Base64 must all match.
  EXPECT_EQ(ItemsText(row.command, row.items, sid), line.substr(start, end - start));
  size_t descriptor = end + tail.size();
  // The substring runs to the next " : \"", so it takes in the closing quote and the connectionId
  // key. A descriptor of "I" is compared as I" , "connectionId".
  EXPECT_EQ(std::string(row.descriptor) + "\" , \"connectionId\"",
            line.substr(descriptor, line.find(" : \"", descriptor) - descriptor))
      << line;
}

// Named after the rows, so each export's case shows up under its own name.
INSTANTIATE_TEST_SUITE_P(EveryCommandExport, ZentrelRequestItems,
                         ::testing::Range(size_t(0), Rows().size()),
                         [](const ::testing::TestParamInfo<size_t> &info) {
                           return std::string(Rows()[info.param].name);
                         });

}  // namespace
