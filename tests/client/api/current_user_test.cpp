// The current user, sessions and the session caches: the detail texts and
// the user XML are asked for once and kept until something frees them.
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/include/zentrel.h"
#include "tests/support/zentrel_fixture.h"

namespace {

// The directory the fixture is started with. Alice's default environment, Environment1, is what
// the default and current environment checks below expect. Bob has no e-mail, so his details end
// with an empty third text. The pwrules line gives the rules that ChangingTheOwnPassword runs
// into: at least 8 characters and at least 3 classes.
const char kDirectory[] =
    "user alice secret\n"
    "user bob bobpw\n"
    "userinfo alice forename=Alice surname=Smith email=alice@example.invalid field:Dept=Sales "
    "defaultenv=Environment1\n"
    "userinfo bob forename=Bob surname=Brown\n"
    "env Live\n"
    "env Test\n"
    "app Live Quorvane 50\n"
    "pwrules m8g3\n";

// Every test in this fixture starts logged on as alice. ASSERT_NO_FATAL_FAILURE stops the test
// when that logon fails, so no later check runs without a session.
class ZentrelCurrentUser : public ZentrelTest {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(LogOnAsAlice(kDirectory)); }
  // The three details joined by "|", or the code.
  std::string Details() {
    // 64 bytes is more than any of the three details in kDirectory needs, so a non-zero result
    // here is never a buffer-size code.
    char a[64], b[64], c[64];
    int result = api.OrvixGetCurUserDetails(a, sizeof a, b, sizeof b, c, sizeof c);
    return result == 0 ? std::string(a) + "|" + b + "|" + c : "code " + std::to_string(result);
  }
  // A sized export: size goes in as the buffer's capacity (512) and comes back changed by the
  // call.
  std::string UserXML(const char *user) {
    char buffer[512];
    int size = int(sizeof buffer);
    int result = api.OrvixGetUserXML(user, buffer, &size);
    return result == 0 ? std::string(buffer) : "code " + std::to_string(result);
  }
};

TEST_F(ZentrelCurrentUser, DetailsAreAskedOnceAndKept) {
  EXPECT_EQ("alice|Alice Smith|alice@example.invalid", Details());
  EXPECT_EQ("alice|Alice Smith|alice@example.invalid", Details());
  // Only one request of the details command, although Details ran twice: the second call is served
  // from the kept texts.
  EXPECT_EQ(1u, RequestsOf(6629).size());

  // One buffer too small: 13 for it, untouched; the others filled.
  char a[64] = "", b[6] = "keep", c[64] = "";
  // b holds 6 bytes and "Alice Smith" needs 12 with its NUL, so that one text fails. The call
  // still fills a and c, and the same code becomes the last error.
  EXPECT_EQ(OrvixErrBufferTooSmall,
            api.OrvixGetCurUserDetails(a, sizeof a, b, sizeof b, c, sizeof c));
  EXPECT_EQ(OrvixErrBufferTooSmall, api.GetLastErrorCode());
  EXPECT_STREQ("alice", a);
  EXPECT_STREQ("keep", b);
  EXPECT_STREQ("alice@example.invalid", c);
  // A null buffer or a size of 0 skips that text.
  char d[64] = "";
  // a is skipped because it is null, even with a size of 10, and b because its size is 0. Only d
  // is filled, and the call succeeds.
  EXPECT_EQ(0, api.OrvixGetCurUserDetails(nullptr, 10, b, 0, d, sizeof d));
  EXPECT_STREQ("alice@example.invalid", d);
  // Every buffer is null here, so there is nothing to fill, and the call is refused as a parameter
  // error rather than returning 0.
  EXPECT_EQ(OrvixErrInvalidParameter,
            api.OrvixGetCurUserDetails(nullptr, 1, nullptr, 1, nullptr, 1));
  // A negative size is refused even though its buffer exists and the other two are valid.
  EXPECT_EQ(OrvixErrInvalidParameter, api.OrvixGetCurUserDetails(a, -1, b, 1, c, 1));

  // A logon frees them.
  ASSERT_EQ(0, api.OrvixInternalLogon("bob", "bobpw"));
  // Bob has no e-mail in kDirectory, so his third text is empty.
  EXPECT_EQ("bob|Bob Brown|", Details());
  // The logon freed the kept details, so this is a second request.
  EXPECT_EQ(2u, RequestsOf(6629).size());
}

// The same user's XML, in any case, is asked for once; a logon in between
// asks again, and so does another user's.
TEST_F(ZentrelCurrentUser, UserXMLIsKeptPerUser) {
  std::string bob = UserXML("bob");
  EXPECT_EQ(0u, bob.find("<USER><USERNAME>bob</USERNAME>")) << bob;
  // The name is matched without regard to case: "BOB" is answered from bob's kept XML, and the
  // count stays at 1.
  EXPECT_EQ(bob, UserXML("BOB"));
  EXPECT_EQ(1u, RequestsOf(6649).size());
  // From the cache: too small gives 13 and the size it needs.
  char small[100];
  int size = int(sizeof small);
  EXPECT_EQ(OrvixErrBufferTooSmall, api.OrvixGetUserXML("bob", small, &size));
  // On a too-small buffer the size is set to the length the XML needs, counting its NUL.
  EXPECT_EQ(int(bob.size() + 1), size);
  EXPECT_EQ(1u, RequestsOf(6649).size());

  ASSERT_EQ(0, api.OrvixInternalLogon("alice", "secret"));
  EXPECT_EQ(bob, UserXML("bob"));
  // The logon freed the kept XML, so bob is asked for again.
  EXPECT_EQ(2u, RequestsOf(6649).size());
  EXPECT_NE(bob, UserXML("alice"));
  EXPECT_EQ(bob, UserXML("bob"));
  // Only one user's XML is kept at a time. Fetching alice frees bob's entry, which gives bob (2),
  // alice (3) and bob (4) requests of that command.
  EXPECT_EQ(4u, RequestsOf(6649).size());
  // A user missing from kDirectory gives 6, and nothing is written.
  EXPECT_EQ("code 6", UserXML("nobody"));
  EXPECT_EQ(OrvixErrInvalidParameter, api.OrvixGetUserXML("", small, &size));
  size = 99;
  // A 100-byte buffer gave the too-small code above, but a size of 99 is refused as a parameter.
  // Sizes under 100 never reach the length check.
  EXPECT_EQ(OrvixErrInvalidParameter, api.OrvixGetUserXML("bob", small, &size));
}

// A user changed through this library is read again from the server, not
// from the XML kept from before the change.
TEST_F(ZentrelCurrentUser, UserXMLAfterUpdateUserIsTheNewOne) {
  EXPECT_NE(std::string::npos, UserXML("bob").find("<SURNAME>Brown</SURNAME>"));
  UserHandle bob = api.OrvixGetNamedUser("bob");
  ASSERT_NE(nullptr, bob);
  // The surname is set on the handle only. The server sees it when OrvixUpdateUser sends the user.
  ASSERT_EQ(0, api.SetUserSirName(bob, "Black"));
  ASSERT_EQ(0, api.OrvixUpdateUser(bob));
  EXPECT_NE(std::string::npos, UserXML("bob").find("<SURNAME>Black</SURNAME>"));
  ASSERT_EQ(0, api.OrvixDeleteUser("bob"));
  // After the delete the kept XML is gone as well, so the lookup goes to the server and fails with
  // 6.
  EXPECT_EQ("code 6", UserXML("bob"));
}

TEST_F(ZentrelTest, UserXMLReplyWithoutTextKeepsNothing) {
  // The extra reply line overrides the directory's answer to the user XML command with a status of
  // 0 and no text.
  ASSERT_NO_FATAL_FAILURE(LogOnAsAlice(std::string(kDirectory) + "reply 6649 i:0 n:\n"));
  char buffer[128] = "untouched";
  int size = int(sizeof buffer);
  EXPECT_EQ(0, api.OrvixGetUserXML("bob", buffer, &size));
  EXPECT_STREQ("", buffer);
  // The size stays 128 because nothing was copied, unlike the success cases above.
  EXPECT_EQ(128, size);
  EXPECT_EQ(0, api.OrvixGetUserXML("bob", buffer, &size));
  // Two requests: an empty reply is not kept, so the second call asks again.
  EXPECT_EQ(2u, RequestsOf(6649).size());
}

// Which exports free which session cache: those that change the users'
// XML free both, those that change one user's data free the user XML.
struct Freeing {
  // Used as the test name, so it must be a valid test identifier.
  const char *name;
  // Runs the export under test. Its result is ignored, since only which caches it frees matters.
  std::function<void(ZentrelApi &)> call;
  bool userXml;  // the user XML is asked for again afterwards
  bool details;  // the details are asked for again afterwards
};

// A function-local static, so INSTANTIATE_TEST_SUITE_P's range, its name generator and the test
// body all index the same rows.
const std::vector<Freeing> &Freeings() {
  using A = ZentrelApi;
  static const std::vector<Freeing> rows = {
      {"SetCurUserField", [](A &a) { a.OrvixSetCurUserField("Dept", "Ops"); }, true, false},
      {"SetCurUserPassword", [](A &a) { a.OrvixSetCurUserPassword("secret", "Secret99x"); }, true,
       false},
      {"SetCurUserDefaultEnvironment", [](A &a) { a.OrvixSetCurUserDefaultEnvironment("Test"); },
       true, false},
      {"SetCurUserLanguage", [](A &a) { a.OrvixSetCurUserLanguage("Quorvane", "de"); }, true,
       false},
      {"AddUserEnv", [](A &a) { a.OrvixAddUserEnv("bob", "Test"); }, true, false},
      {"DeleteUserEnv", [](A &a) { a.OrvixDeleteUserEnv("bob", "Test"); }, true, false},
      {"SetUserAppSettingsXML", [](A &a) { a.OrvixSetUserAppSettingsXML("a", "b", "c", "<X/>"); },
       true, false},
      {"SetUserAppBranchXML",
       [](A &a) { a.OrvixSetUserAppBranchXML("bob", "b", "c", "d", 1, "e"); }, true, false},
      {"SetCurUserAppBranchXML", [](A &a) { a.OrvixSetCurUserAppBranchXML("a", "b", "c", 1, "d"); },
       true, false},
      {"SetUserPassword", [](A &a) { a.OrvixSetUserPassword("bob", "pw"); }, true, false},
      {"UpdateUser", [](A &a) { a.OrvixUpdateUser(a.OrvixGetNamedUser("bob")); }, true, false},
      {"DeleteUser", [](A &a) { a.OrvixDeleteUser("bob"); }, true, false},
      {"SetUsersXML", [](A &a) { a.OrvixSetUsersXML("<USERS></USERS>"); }, true, true},
      {"SetUserXML", [](A &a) { a.OrvixSetUserXML("bob", "<USER/>"); }, true, true},
      {"SetUserDetailsXML", [](A &a) { a.OrvixSetUserDetailsXML("bob", "<D/>"); }, true, true},
      {"SetUserOptionsXML", [](A &a) { a.OrvixSetUserOptionsXML("bob", "<O/>"); }, true, true},
      {"Logon", [](A &a) { a.OrvixInternalLogon("alice", "secret"); }, true, true},
      {"Logoff", [](A &a) { a.OrvixLogoff(); }, true, true},
      {"OtherUsersXML",
       [](A &a) {
         char b[512];
         int s = int(sizeof b);
         a.OrvixGetUserXML("alice", b, &s);
       },
       true, true},
      // These keep both.
      {"GetCurUserField",
       [](A &a) {
         char b[32];
         // A read of a field, which is expected to free neither cache.
         a.OrvixGetCurUserField("Dept", b, sizeof b);
       },
       false, false},
      {"SetCurEnvironment", [](A &a) { a.OrvixSetCurEnvironment("Test"); }, false, false},
      {"SetEnvAppXML", [](A &a) { a.OrvixSetEnvAppXML("Live", "Quorvane", "<A/>"); }, false, false},
  };
  return rows;
}

// The parameter is the index of a row in Freeings().
class ZentrelSessionCaches : public ZentrelTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(ZentrelSessionCaches, FreedByTheExportsThatChangeWhatTheyHold) {
  const Freeing &row = Freeings()[GetParam()];
  ASSERT_NO_FATAL_FAILURE(LogOnAsAlice(std::string(kDirectory) + "version 10\n"));
  char a[64], xml[512];
  int size = int(sizeof xml);
  // Fills the user XML cache with bob's entry, at one request.
  ASSERT_EQ(0, api.OrvixGetUserXML("bob", xml, &size));
  // Fills the details cache, at one request.
  ASSERT_EQ(0, api.OrvixGetCurUserDetails(a, sizeof a, nullptr, 0, nullptr, 0));
  row.call(api);
  // Details first: a user XML that is fetched again frees them too.
  api.OrvixGetCurUserDetails(a, sizeof a, nullptr, 0, nullptr, 0);
  size = int(sizeof xml);
  api.OrvixGetUserXML("bob", xml, &size);
  // For OtherUsersXML the requests are bob, alice and bob again, so 3 - 1 = 2. Every other row
  // subtracts 0.
  size_t xmlRequests = RequestsOf(6649).size() - (std::string(row.name) == "OtherUsersXML");
  // 2 when the export freed bob's XML and it was fetched again, 1 when it was served from the
  // cache.
  EXPECT_EQ(row.userXml ? 2u : 1u, xmlRequests);
  // Counted only after the details were read again, which happens before the XML fetch that would
  // itself free them.
  EXPECT_EQ(row.details ? 2u : 1u, RequestsOf(6629).size());
}

// The rows' names become the test names, so each case reports which export it checked.
INSTANTIATE_TEST_SUITE_P(Exports, ZentrelSessionCaches,
                         ::testing::Range(size_t(0), Freeings().size()),
                         [](const ::testing::TestParamInfo<size_t> &info) {
                           return std::string(Freeings()[info.param].name);
                         });

TEST_F(ZentrelCurrentUser, FieldsDefaultEnvironmentAndLanguage) {
  char text[32] = "untouched";
  // "Sales" needs 6 bytes with its NUL, so 5 is too small, and the buffer keeps its old text.
  EXPECT_EQ(OrvixErrBufferTooSmall, api.OrvixGetCurUserField("Dept", text, 5));  // "Sales"
  EXPECT_STREQ("untouched", text);
  // The field name matches without regard to case, and 6 bytes fits "Sales" exactly.
  ASSERT_EQ(0, api.OrvixGetCurUserField("dept", text, 6));
  EXPECT_STREQ("Sales", text);
  ASSERT_EQ(0, api.OrvixSetCurUserField("Dept", "Ops"));
  ASSERT_EQ(0, api.OrvixGetCurUserField("Dept", text, sizeof text));
  // The new value is read back after the set.
  EXPECT_STREQ("Ops", text);
  ASSERT_EQ(0, api.OrvixGetCurUserField("Room", text, sizeof text));  // none: empty
  EXPECT_STREQ("", text);

  // "Environment1" needs 13.
  int size = 10;
  EXPECT_EQ(OrvixErrBufferTooSmall, api.OrvixGetCurUserDefaultEnvironment(text, &size));
  // On a too-small buffer the size becomes the length needed with the NUL.
  EXPECT_EQ(13, size);
  ASSERT_EQ(0, api.OrvixGetCurUserDefaultEnvironment(text, &size));
  EXPECT_STREQ("Environment1", text);
  // On success the size becomes the text's length without the NUL: 12 for "Environment1".
  EXPECT_EQ(12, size);
  size = 9;
  // Sizes under 10 are refused as a parameter, whereas 10 gave the too-small code above.
  EXPECT_EQ(OrvixErrInvalidParameter, api.OrvixGetCurUserDefaultEnvironment(text, &size));
  EXPECT_EQ(OrvixErrInvalidParameter, api.OrvixGetCurUserDefaultEnvironment(text, nullptr));
  // A null name clears the default environment.
  ASSERT_EQ(0, api.OrvixSetCurUserDefaultEnvironment(nullptr));  // none
  size = sizeof text;
  ASSERT_EQ(0, api.OrvixGetCurUserDefaultEnvironment(text, &size));
  EXPECT_STREQ("", text);
  // With no default set, the text is empty and the size is 0.
  EXPECT_EQ(0, size);

  size = sizeof text;
  ASSERT_EQ(0, api.OrvixGetCurUserLanguage("Quorvane", text, &size));
  // No language is set for the application yet, so the size comes back 0.
  EXPECT_EQ(0, size);
  ASSERT_EQ(0, api.OrvixSetCurUserLanguage("Quorvane", "de"));
  size = sizeof text;
  // The application name matches without regard to case.
  ASSERT_EQ(0, api.OrvixGetCurUserLanguage("QUORVANE", text, &size));
  EXPECT_STREQ("de", text);
  EXPECT_EQ(2, size);
}

// The rules are checked before anything is queued; only the hashes go.
TEST_F(ZentrelCurrentUser, ChangingTheOwnPassword) {
  // "Ab1" has 3 characters, fewer than the 8 that m8 asks for.
  EXPECT_EQ(OrvixErrPasswordTooShort, api.OrvixSetCurUserPassword("secret", "Ab1"));
  // "lowercase" is long enough but has only one class, fewer than the 3 that g3 asks for.
  EXPECT_EQ(OrvixErrPasswordTooFewClasses, api.OrvixSetCurUserPassword("secret", "lowercase"));
  EXPECT_TRUE(RequestsOf(6630).empty());
  // A wrong old password gives the user-not-found code.
  EXPECT_EQ(OrvixErrUserNotFound, api.OrvixSetCurUserPassword("wrong", "Secret99"));
  ASSERT_EQ(0, api.OrvixSetCurUserPassword("secret", "Secret99"));
  // The old password no longer logs on after the change.
  EXPECT_EQ(OrvixErrUserNotFound, api.OrvixInternalLogon("alice", "secret"));
  EXPECT_EQ(0, api.OrvixInternalLogon("alice", "Secret99"));
}

TEST_F(ZentrelTest, GuestFlag) {
  // Appending a second userinfo line for alice marks her as a guest.
  ASSERT_NO_FATAL_FAILURE(LogOnAsAlice(std::string(kDirectory) + "userinfo alice guest=1\n"));
  EXPECT_EQ(1, api.OrvixIsGuestUser());
  // A successful query leaves the last error at 0.
  EXPECT_EQ(0, api.GetLastErrorCode());
}

TEST_F(ZentrelCurrentUser, SessionsByTheirSidText) {
  char sid[16], text[32];
  ASSERT_EQ(0, api.GetSIDStr(sid, sizeof sid));
  // A buffer of 16 holds the name. The next line shows that 15 is under the minimum.
  ASSERT_EQ(0, api.GetUserNameFromSIDStr(sid, text, 16));
  EXPECT_STREQ("alice", text);
  EXPECT_EQ(OrvixErrInvalidParameter, api.GetUserNameFromSIDStr(sid, text, 15));
  // A SID text that matches no session gives the user-not-found code.
  EXPECT_EQ(OrvixErrUserNotFound, api.GetUserNameFromSIDStr("00000000", text, 16));

  int size = sizeof text;
  ASSERT_EQ(0, api.OrvixGetCurEnvironment(text, &size));
  EXPECT_STREQ("Environment1", text);  // the default until one is set
  ASSERT_EQ(0, api.OrvixSetCurEnvironment("Test"));
  size = sizeof text;
  ASSERT_EQ(0, api.OrvixGetCurEnvironment(text, &size));
  EXPECT_STREQ("Test", text);
  // The size is the text's length without the NUL.
  EXPECT_EQ(4, size);
  size = 20;
  ASSERT_EQ(0, api.OrvixGetSIDEnvironment(sid, text, &size));
  EXPECT_STREQ("Test", text);
  size = 19;
  // The SID environment needs a size of at least 20: 19 is refused as a parameter.
  EXPECT_EQ(OrvixErrInvalidParameter, api.OrvixGetSIDEnvironment(sid, text, &size));

  // Ending the session by its text: the next command is not logged on.
  ASSERT_EQ(0, api.OrvixOtherLogoff(sid));
  // The session ended through its SID text was the current one, so the next command is refused as
  // not logged on.
  EXPECT_EQ(OrvixErrNotLoggedOn, api.OrvixGetCurUserField("Dept", text, sizeof text));
  EXPECT_EQ(OrvixErrInvalidParameter, api.OrvixOtherLogoff(""));
}

TEST_F(ZentrelTest, CurrentEnvironmentNeedsAHeldSid) {
  // Started and connected, but never logged on, so no SID is held.
  Start(kDirectory);
  Connect(7);
  char text[32];
  int size = sizeof text;
  EXPECT_EQ(OrvixErrInvalidParameter, api.OrvixGetCurEnvironment(text, &size));
  EXPECT_EQ(OrvixErrInvalidParameter, api.GetLastErrorCode());
  // The check fails before any request is sent.
  EXPECT_TRUE(RequestLines().empty());
}

// Kicking ends the sessions of the listed users; clearing ends all others.
TEST_F(ZentrelCurrentUser, KickingUsers) {
  // The list, separated by colons, includes alice, so her own session ends too.
  ASSERT_EQ(0, api.OrvixKickUsers("bob:alice"));
  char text[32];
  EXPECT_EQ(OrvixErrNotLoggedOn, api.OrvixGetCurUserField("Dept", text, sizeof text));
  ASSERT_EQ(0, api.OrvixInternalLogon("alice", "secret"));
  // The empty list clears other connections but keeps the current one, so the read below still
  // succeeds.
  ASSERT_EQ(0, api.OrvixClearOldConnections(""));
  EXPECT_EQ(0, api.OrvixGetCurUserField("Dept", text, sizeof text));
}

}  // namespace
