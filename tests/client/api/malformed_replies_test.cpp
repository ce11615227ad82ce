// Replies that refuse, stop short, or announce more than they bring: every
// count and length is checked against the bytes present, the documented
// code comes back, and nothing half-read is kept. One case per process.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/include/zentrel.h"
#include "tests/client/golden_blocks.h"
#include "tests/support/zentrel_fixture.h"

namespace {

// The directory for every case. The group and the two nodes, 100 with child 101, give the delete
// and group cases something cached to keep or drop.
const char kDirectory[] =
    "user alice secret\n"
    "user bob bobpw\n"
    "group Admins All alice bob\n"
    "env Live\n"
    "app Live Quorvane 50\n"
    "node Live Quorvane config Settings 100 0\n"
    "node Live Quorvane config Settings\\Timeout 101 2 30\n";

// A node whose count of texts (5) is above its capacity (2).
const char kNodeCountAboveCapacity[] =
    "65000000 05000000 00000000 00000000 00000000"
    "00000000 00000000 00000000"
    "00000000 05000000 02000000" /* type 0, count 5, capacity 2 */
    "02000000 4100"              /* "A" */
    "1E000000"                   /* 30 bytes: five counted "a" */
    "02000000 6100 02000000 6100 02000000 6100 02000000 6100 02000000 6100";

// One malformed reply: the script lines are appended to kDirectory, and call's string must equal
// expect exactly.
struct Malformed {
  const char *name;
  // Lines of the form "reply <command> <items>" or "fault <kind> <command>".
  std::string script;  // reply and fault lines
  // Gets the fixture too, so a case can count the requests sent with RequestsOf.
  std::function<std::string(ZentrelApi &, ZentrelTest &)> call;
  std::string expect;
};

// The result and the last error, e.g. "4 last=4", so both are checked in one comparison.
std::string Code(int result, ZentrelApi &a) {
  return std::to_string(result) + " last=" + std::to_string(a.GetLastErrorCode());
}

std::string Text(std::function<int(char *, int)> f, ZentrelApi &a) {
  // Prefilled, so "untouched" in the result shows that nothing was written.
  char buffer[64] = "untouched";
  int result = f(buffer, int(sizeof buffer));
  return Code(result, a) + " " + buffer;
}

std::string Sized(std::function<int(char *, int *)> f, ZentrelApi &a) {
  char buffer[1024] = "untouched";
  int size = int(sizeof buffer);
  int result = f(buffer, &size);
  // A size of 1024 in the result shows the call left the size as passed in.
  return Code(result, a) + " size=" + std::to_string(size) + " " + buffer;
}

// A static vector, so the test range, the name generator and the test body see the same cases.
const std::vector<Malformed> &Cases() {
  using A = ZentrelApi;
  using T = ZentrelTest;
  static const std::vector<Malformed> cases = {
      {"UserCountMissing", "reply 6500\n", [](A &a, T &) { return Code(a.OrvixGetUserCount(), a); },
       "-1 last=4"},
      {"UserCountBeyondAnInt", "reply 6500 i:4294967295\n",
       [](A &a, T &) { return Code(a.OrvixGetUserCount(), a); }, "-1 last=2"},
      {"FieldLengthBeyondTheBytes", "reply 6626 i:0 i:100 x:414200\n",
       [](A &a, T &) {
         // The field's length (100) is more than the bytes that follow, so the text is not copied.
         return Text([&a](char *b, int s) { return a.OrvixGetCurUserField("F", b, s); }, a);
       },
       "4 last=4 untouched"},
      {"FieldLengthNearTwoGigabytes", "reply 6626 i:0 i:2147483632 x:414200\n",
       [](A &a, T &) {
         // The same check holds for a length close to the largest int.
         return Text([&a](char *b, int s) { return a.OrvixGetCurUserField("F", b, s); }, a);
       },
       "4 last=4 untouched"},
      {"FieldWithoutText", "reply 6626 i:0\n",
       [](A &a, T &) {
         // A status of 0 with no text after it is a malformed reply, not an empty field.
         return Text([&a](char *b, int s) { return a.OrvixGetCurUserField("F", b, s); }, a);
       },
       "4 last=4 untouched"},
      {"FieldRefused", "reply 6626 i:19\n",
       [](A &a, T &) {
         // A refusing status is returned as it is and becomes the last error.
         return Text([&a](char *b, int s) { return a.OrvixGetCurUserField("F", b, s); }, a);
       },
       "19 last=19 untouched"},
      {"FieldOverAFailedPost", "fault http500 6626\n",
       [](A &a, T &) {
         // A failed post gives -1, not the malformed-reply code.
         return Text([&a](char *b, int s) { return a.OrvixGetCurUserField("F", b, s); }, a);
       },
       "-1 last=-1 untouched"},
      {"FieldNotJson", "fault notjson 6626\n",
       [](A &a, T &) {
         // A body that is not JSON counts as malformed.
         return Text([&a](char *b, int s) { return a.OrvixGetCurUserField("F", b, s); }, a);
       },
       "4 last=4 untouched"},
      // Nothing is cached from details cut short: the next call asks again.
      {"DetailsCutShort", "reply 6629 i:0 s:alice i:50 x:41\n",
       [](A &a, T &t) {
         char one[32] = "untouched";
         std::string first =
             Code(a.OrvixGetCurUserDetails(one, sizeof one, nullptr, 0, nullptr, 0), a);
         // The result of this second call is ignored. Only the request count it causes matters.
         a.OrvixGetCurUserDetails(one, sizeof one, nullptr, 0, nullptr, 0);
         // asked=2 proves that the cut reply left nothing in the details cache.
         return first + " " + one + " asked=" + std::to_string(t.RequestsOf(6629).size());
       },
       "4 last=4 untouched asked=2"},
      {"DetailsCutByTheProxy", "fault cut 6629\n",
       [](A &a, T &) {
         char one[32] = "untouched";
         // A reply cut off before it reaches the client gives the same code as one cut short by
         // the server.
         return Code(a.OrvixGetCurUserDetails(one, sizeof one, nullptr, 0, nullptr, 0), a) + " " +
                one;
       },
       "4 last=4 untouched"},
      // A list that runs past the reply creates no store.
      {"NameListBeyondTheBytes", "reply 6614 i:0 i:1000 x:4C69766500\n",
       [](A &a, T &) {
         std::string result = Text([&a](char *b, int s) { return a.OrvixGetEnvNameList(b, s); }, a);
         // Its last error, expected to be 17, shows whether a store was left behind by the failed
         // list.
         a.OrvixGetAppConfigRootUID("Live", "Quorvane");
         return result + " store=" + std::to_string(a.GetLastErrorCode());
       },
       "4 last=4 untouched store=17"},
      {"DescriptionBeyondTheBytes", "reply 6656 i:0 i:30 x:50726F6400\n",
       [](A &a, T &) {
         // The size stays 1024, so a caller is never told a needed length that comes from a bad
         // reply.
         return Sized([&a](char *b, int *s) { return a.OrvixGetEnvDescription("Live", b, s); }, a);
       },
       "4 last=4 size=1024 untouched"},
      {"DefaultEnvironmentBeyondTheBytes", "reply 6666 i:0 i:9 x:4C69766500\n",
       [](A &a, T &) { return Sized(a.OrvixGetCurUserDefaultEnvironment, a); },
       "4 last=4 size=1024 untouched"},
      {"FindServerWithoutPort", "reply 6683 i:0\n",
       [](A &a, T &) {
         // The reply ends after its status, before the port.
         return Sized([&a](char *b, int *s) { return a.OrvixFindServer("L", "Q", "1", b, s); }, a);
       },
       "4 last=4 size=1024 untouched"},
      {"FindServerHostBeyondTheBytes", "reply 6683 i:0 i:80 i:50 x:6800\n",
       [](A &a, T &) {
         return Sized([&a](char *b, int *s) { return a.OrvixFindServer("L", "Q", "1", b, s); }, a);
       },
       "4 last=4 size=1024 untouched"},
      {"ServerListBeyondTheBytes", "reply 6675 i:0 i:300 x:3C4C2F3E00\n",
       [](A &a, T &) {
         // The declared length (300) runs past the bytes present.
         return Sized(
             [&a](char *b, int *s) { return a.OrvixGetAppServerListXML("Live", "Q", b, s); }, a);
       },
       "4 last=4 size=1024 untouched"},
      // Nothing is kept from a user XML cut short: the next call asks again.
      {"UserXMLBeyondTheBytes", "reply 6649 i:0 i:500 x:3C555345523E00\n",
       [](A &a, T &t) {
         std::string first =
             Sized([&a](char *b, int *s) { return a.OrvixGetUserXML("bob", b, s); }, a);
         // Only the request it sends is counted: a kept entry would have answered from the cache
         // and left asked at 1.
         Sized([&a](char *b, int *s) { return a.OrvixGetUserXML("bob", b, s); }, a);
         return first + " asked=" + std::to_string(t.RequestsOf(6649).size());
       },
       "4 last=4 size=1024 untouched asked=2"},
      {"GuestFlagMissing", "reply 6629 i:0\n",
       [](A &a, T &) { return Code(a.OrvixIsGuestUser(), a); }, "-1 last=4"},
      {"GuestRefused", "reply 6629 i:29\n", [](A &a, T &) { return Code(a.OrvixIsGuestUser(), a); },
       "-1 last=29"},
      {"NodeBlockCutShort",
       "reply 6620 i:0 i:0 b:" + NoBlanks(GOLDEN_NODE_TIMEOUT).substr(0, 100) + "\n",
       [](A &a, T &) {
         // The node block is cut after 100 hex digits, so it cannot be read.
         std::string result = Code(a.OrvixGetParamTreeNode(101), a);
         // The type read afterwards is part of the expected text, so a node kept from the cut
         // block would change it.
         return result + " type=" + std::to_string(a.OrvixGetNodeParamType(101));
       },
       "2 last=2 type=9"},
      {"NodeBlockLengthBeyondTheBytes",
       "reply 6620 i:0 i:0 i:5000 x:" + NoBlanks(GOLDEN_NODE_TIMEOUT) + "\n",
       [](A &a, T &) { return Code(a.OrvixGetParamTreeNode(101), a); }, "4 last=4"},
      {"NodeCountAboveCapacity", "reply 6620 i:0 i:0 b:" + NoBlanks(kNodeCountAboveCapacity) + "\n",
       [](A &a, T &) {
         // A count above the capacity fails like a cut block, with the same code and type.
         std::string result = Code(a.OrvixGetParamTreeNode(101), a);
         return result + " type=" + std::to_string(a.OrvixGetNodeParamType(101));
       },
       "2 last=2 type=9"},
      {"NodeRefused", "reply 6620 i:19\n",
       [](A &a, T &) { return Code(a.OrvixGetParamTreeNode(101), a); }, "19 last=19"},
      // A delete whose reply has no status drops nothing.
      {"DeleteUserWithoutStatus", "reply 6506\n",
       [](A &a, T &) {
         // Loads the users first, so bob is cached before the delete.
         a.OrvixGetAllUsers();
         std::string result = Code(a.OrvixDeleteUser("bob"), a);
         // cached=1: a delete without a status leaves the cached user in place.
         return result + " cached=" + std::to_string(a.UserExists("bob"));
       },
       "4 last=4 cached=1"},
      {"DeleteGroupWithoutStatus", "reply 6613\n",
       [](A &a, T &) {
         // Loads the groups first, so Admins is cached.
         a.OrvixGetAllGroups();
         std::string result = Code(a.OrvixDeleteGroup("Admins"), a);
         return result + " cached=" + std::to_string(a.GetGroupHandleFromName("Admins") != nullptr);
       },
       "4 last=4 cached=1"},
      {"DeleteSettingWithoutStatus", "reply 6621\n",
       [](A &a, T &) {
         // Loads the application so node 100 with its child 101 is cached.
         a.OrvixGetApp("Live", "Quorvane");
         std::string result = Code(a.OrvixDeleteSetting("Live", "Quorvane", 101), a);
         // The child is still 101: the failed delete removed nothing from the tree.
         return result + " child=" + std::to_string(a.OrvixGetNodeChildUID(100));
       },
       "4 last=4 child=101"},
      {"UpdateUserWithoutStatus", "reply 6505\n",
       [](A &a, T &) { return Code(a.OrvixUpdateUser(a.OrvixGetNamedUser("bob")), a); },
       "4 last=4"},
      // Counts that no reply of that size could hold.
      {"GroupCountBeyondTheBytes",
       "reply 6609 i:0 i:1 i:0 i:1000000 b:" + NoBlanks(GOLDEN_GROUP_ADMINS) + "\n",
       [](A &a, T &) { return Code(a.OrvixGetAllGroups(), a); }, "-1 last=4"},
      {"GroupBlockCutShort",
       "reply 6610 i:0 b:" + NoBlanks(GOLDEN_GROUP_ADMINS).substr(0, 110) + "\n",
       [](A &a, T &) {
         GroupHandle g = a.OrvixGetNamedGroup("Admins");
         // g != nullptr turns the handle into 0 or 1, so "0" here means no handle came back.
         return Code(g != nullptr, a) +
                " cached=" + std::to_string(a.GetGroupHandleFromName("Admins") != nullptr);
       },
       "0 last=2 cached=0"},
      {"AddedUserNotFetched", "reply 6503 i:6\n",
       [](A &a, T &) {
         // The add itself succeeds, but the fetch that follows it gets status 6 through the reply
         // line for the GetNamedUser command.
         UserHandle u = a.OrvixAddUser("dave");
         return Code(u != nullptr, a) + " cached=" + std::to_string(a.UserExists("dave"));
       },
       "0 last=6 cached=0"},
      // The password rules cannot be read: nothing of the change is sent.
      {"PasswordRulesBeyondTheBytes", "reply 6663 i:100 x:6D3800\n",
       [](A &a, T &t) {
         std::string result = Code(a.OrvixSetCurUserPassword("secret", "Secret99"), a);
         // sent=0: with the rules unreadable, the password change is never sent.
         return result + " sent=" + std::to_string(t.RequestsOf(6630).size());
       },
       "4 last=4 sent=0"},
      {"GreenStoreRefused", "reply 6633 i:47\n",
       [](A &a, T &) { return Code(a.OrvixGetGreenDataStore("Scan"), a); }, "47 last=47"},
      {"ServerInfoWithoutText", "reply 6627\n",
       [](A &a, T &) { return Text(a.OrvixGetServerInfo, a); }, "4 last=4 untouched"},
      {"StatusExportWithoutStatus", "reply 6615\n",
       [](A &a, T &) { return Code(a.OrvixAddEnvironment("Spare"), a); }, "4 last=4"},
  };
  return cases;
}

// The parameter is an index into Cases().
class ZentrelMalformedReply : public ZentrelTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(ZentrelMalformedReply, GivesTheCodeAndKeepsNothing) {
  const Malformed &c = Cases()[GetParam()];
  // Each case starts from a fresh logon with its own reply or fault lines.
  ASSERT_NO_FATAL_FAILURE(LogOnAsAlice(std::string(kDirectory) + c.script));
  EXPECT_EQ(c.expect, c.call(api, *this));
}

// Each case is named after its row, so a failure names the reply it was about.
INSTANTIATE_TEST_SUITE_P(Replies, ZentrelMalformedReply,
                         ::testing::Range(size_t(0), Cases().size()),
                         [](const ::testing::TestParamInfo<size_t> &info) {
                           return std::string(Cases()[info.param].name);
                         });

}  // namespace
