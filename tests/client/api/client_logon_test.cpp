// Logon, session and transport through the HTTP stand-in.
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "client/include/zentrel.h"
#include "tests/support/zentrel_fixture.h"

namespace {

const char kUsers[] =
    "user alice secret\n"
    "user bob hunter2\n"
    "allowed 5\n";

// "alice" NUL "secret" NUL scrambled with the credential seed 40973, in
// Base64 (worked out with a throw-away script from the shift register).
const char kFirstLogon[] =
    "{ \"server\" : { \"type\" : \"Keyvorn\", \"name\" : \"keyvorn.example\", \"port\" : 31450 }, "
    "\"data\" : [{\"i\" : 6003}, {\"i\" : 13}, {\"i\" : 1}, {\"i\" : 7}, "
    "{\"d\" : \"Z29o4yWgI013eGB2AQ==\"}], \"response\" : \"I L D-1\" , "
    "\"connectionId\" : \"NewConection\" }";

TEST_F(ZentrelTest, FirstLogonIsTheExactJsonTextAndTheConnectionIdIsCarried) {
  Start(kUsers);
  Connect(7);
  ASSERT_EQ(0, api.OrvixInternalLogon("alice", "secret"));
  char sid[16];
  // GetSIDStr writes eight hex characters and a NUL, so 16 bytes is ample; BufferRules shows that
  // 9 is the least it accepts.
  ASSERT_EQ(0, api.GetSIDStr(sid, sizeof sid));
  EXPECT_STREQ("013C2B1A", sid);  // the stand-in's first session id, LE bytes

  ASSERT_EQ(0, api.OrvixInternalLogon("bob", "hunter2"));
  auto lines = RequestLines();
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ(kFirstLogon, lines[0]);
  // Only the second request can hold "standin-1", because that id exists only after the first
  // reply.
  EXPECT_NE(std::string::npos, lines[1].find("\"connectionId\" : \"standin-1\" }"));
  auto records = RecordLines();
  ASSERT_EQ(2u, records.size());
  EXPECT_NE(std::string::npos, records[0].find("user=alice password=secret"));
}

// Cases run in array order and share one server, so "change good" makes "Better1x" bob's password
// for every case after it.
TEST_F(ZentrelTest, EachLogonTypeWithGoodAndRefusedCredentials) {
  Start(std::string(kUsers) + "reply 6663 s:m6g2\n");
  Connect(7);
  // Captureless lambdas convert to the plain function pointer in run, so each case carries its own
  // call.
  struct Case {
    const char *what;
    int (*run)(const ZentrelApi &);
    int expected;
  };
  const Case cases[] = {
      {"internal good", [](const ZentrelApi &a) { return a.OrvixInternalLogon("alice", "secret"); },
       0},
      {"internal bad", [](const ZentrelApi &a) { return a.OrvixInternalLogon("alice", "wrong"); },
       6},
      {"internal unknown", [](const ZentrelApi &a) { return a.OrvixInternalLogon("carol", "x"); },
       6},
      {"adup good", [](const ZentrelApi &a) { return a.OrvixADUPLogon("bob", "hunter2"); }, 0},
      {"adup bad", [](const ZentrelApi &a) { return a.OrvixADUPLogon("bob", "secret"); }, 6},
      {"change bad old",
       [](const ZentrelApi &a) {
         // A wrong old password is refused with 6 even though the new one would pass.
         return a.OrvixInternalLogonWithChange("bob", "nope", "Better1x");
       },
       6},
      {"change too short",
       [](const ZentrelApi &a) { return a.OrvixInternalLogonWithChange("bob", "hunter2", "Ab1"); },
       53},
      {"change one class",
       [](const ZentrelApi &a) {
         // "abcdefgh" has eight characters but gives 54, not the 53 of "Ab1", so a short password
         // and a password with one kind of character get separate codes.
         return a.OrvixInternalLogonWithChange("bob", "hunter2", "abcdefgh");
       },
       54},
      {"change good",
       [](const ZentrelApi &a) {
         // This change succeeds, so the next case logs on with the new password and the case after
         // it finds "hunter2" refused.
         return a.OrvixInternalLogonWithChange("bob", "hunter2", "Better1x");
       },
       0},
      {"new password in use",
       [](const ZentrelApi &a) { return a.OrvixInternalLogon("bob", "Better1x"); }, 0},
      {"old password gone",
       [](const ZentrelApi &a) { return a.OrvixInternalLogon("bob", "hunter2"); }, 6},
      {"sid unknown", [](const ZentrelApi &a) { return a.OrvixSIDStrLogon("DEADBEEF"); }, 6},
      {"sid bad text", [](const ZentrelApi &a) { return a.OrvixSIDStrLogon("12345"); }, 2},
      {"empty user", [](const ZentrelApi &a) { return a.OrvixInternalLogon("", "x"); }, 2},
  };
  // Each failure is labelled with the case's name through what.
  for (const Case &c : cases) EXPECT_EQ(c.expected, c.run(api)) << c.what;
  // None of the refused logons changed the allowed types.
  EXPECT_EQ(5u, api.GetAllowedConnectionTypes());

  // A session id that the server gave is accepted back.
  ASSERT_EQ(0, api.OrvixInternalLogon("alice", "secret"));
  char sid[16];
  ASSERT_EQ(0, api.GetSIDStr(sid, sizeof sid));
  // The session id text from GetSIDStr is accepted back unchanged by OrvixSIDStrLogon.
  EXPECT_EQ(0, api.OrvixSIDStrLogon(sid));

  char password[256];
  // The last successful logon in this test is alice's, so her password comes back and not bob's.
  ASSERT_EQ(0, api.GetCurrentPassword(password));
  EXPECT_STREQ("secret", password);
}

// The stored password with its NUL is copied, nothing after it: the bytes
// beyond are the caller's and keep what they held (with a longer password
// logged on first, they would otherwise show its tail).
TEST_F(ZentrelTest, CurrentPasswordIsTheTextAndItsNulOnly) {
  Start(kUsers);
  Connect(7);
  // This logon is refused, yet the longer text was still handled before the good logon that
  // follows.
  EXPECT_EQ(6, api.OrvixInternalLogon("alice", "a-much-longer-password"));
  ASSERT_EQ(0, api.OrvixInternalLogon("alice", "secret"));
  char password[256];
  // The 'Z' fill makes any byte written past the NUL visible.
  memset(password, 'Z', sizeof password);
  ASSERT_EQ(0, api.GetCurrentPassword(password));
  EXPECT_STREQ("secret", password);
  // "secret" takes indexes 0 to 5 and its NUL index 6, so every byte from 7 on must still be 'Z'.
  for (size_t i = 7; i < sizeof password; ++i) ASSERT_EQ('Z', password[i]) << i;
}

TEST_F(ZentrelTest, TokenLogonSendsTheProgramsUserName) {
  // The effective user's name is what the token logon is expected to send.
  struct passwd *me = getpwuid(geteuid());
  ASSERT_NE(nullptr, me);
  std::string name = me->pw_name;
  // The program's own user is a user of the server here.
  Start(std::string(kUsers) + "user " + name + " unused\n");
  Connect(7);
  // No token arguments are given, so the name comes from the process alone.
  EXPECT_EQ(0, api.OrvixADTokenLogon(0, 0, 0, 0));
  char sid[16];
  EXPECT_EQ(0, api.GetSIDStr(sid, sizeof sid));
  auto records = RecordLines();
  ASSERT_EQ(1u, records.size());
  EXPECT_NE(std::string::npos, records[0].find("type=3"));
  // The record shows an empty password and an empty new password after the user name.
  EXPECT_NE(std::string::npos, records[0].find("user=" + name + " password= new="));
  char password[256];
  ASSERT_EQ(0, api.GetCurrentPassword(password));
  // After a token logon the current password is the empty string.
  EXPECT_STREQ("", password);
}

TEST_F(ZentrelTest, TokenLogonOfAnUnknownUserIsRefused) {
  Start(kUsers);
  Connect(7);
  // The process's user is not among kUsers here, so the server refuses it with 6.
  EXPECT_EQ(6, api.OrvixADTokenLogon(0, 0, 0, 0));
  // The refusal leaves the allowed types at the 5 from the script.
  EXPECT_EQ(5u, api.GetAllowedConnectionTypes());
}

TEST_F(ZentrelTest, ClientIdZeroGives35AndPostsNothing) {
  Start(kUsers);
  Connect(0);
  // With client id 0, each logon form returns 35 before any request is built.
  EXPECT_EQ(OrvixErrClientIDNotSet, api.OrvixInternalLogon("alice", "secret"));
  EXPECT_EQ(OrvixErrClientIDNotSet, api.OrvixADUPLogon("alice", "secret"));
  EXPECT_EQ(OrvixErrClientIDNotSet, api.OrvixSIDStrLogon("01020304"));
  EXPECT_TRUE(RequestLines().empty());
}

TEST_F(ZentrelTest, BufferRules) {
  Start(std::string(kUsers) + "reply 6663 s:m8g3r5a90xxxxxxxxxxx\n");
  Connect(7);
  ASSERT_EQ(0, api.OrvixInternalLogon("alice", "secret"));
  char text[64];
  // Eight hex characters need 9 bytes with the NUL, so a size of 8 is too small.
  EXPECT_EQ(OrvixErrBufferTooSmall, api.GetSIDStr(text, 8));
  EXPECT_EQ(0, api.GetSIDStr(text, 9));

  text[0] = 'x';
  // At size 3 the text does not fit: the call returns too small but writes an empty string, which
  // overwrites the 'x'.
  EXPECT_EQ(OrvixErrBufferTooSmall, api.ConvertErrorCodeToString(13, text, 3));
  EXPECT_STREQ("", text);
  // Size 2 is refused as an invalid parameter instead of too small.
  EXPECT_EQ(OrvixErrInvalidParameter, api.ConvertErrorCodeToString(13, text, 2));
  // Code 36 has no text of its own and maps to the generic message.
  EXPECT_EQ(0, api.ConvertErrorCodeToString(36, text, sizeof text));
  EXPECT_STREQ("Unknown error", text);
  EXPECT_EQ(0, api.ConvertErrorCodeToString(35, text, sizeof text));
  EXPECT_STREQ("Client ID has not been set", text);

  // The rules text is 20 characters: 16 is too small and the needed size
  // comes back; a fitting buffer gets the text and its length.
  int size = 16;
  // 16 is too small, and size comes back as 21, that is 20 characters plus the NUL.
  EXPECT_EQ(OrvixErrBufferTooSmall, api.OrvixGetPWRules(text, &size));
  EXPECT_EQ(21, size);
  size = 15;
  // 15 gets a different code from 16: invalid parameter instead of too small.
  EXPECT_EQ(OrvixErrInvalidParameter, api.OrvixGetPWRules(text, &size));
  size = sizeof text;
  EXPECT_EQ(0, api.OrvixGetPWRules(text, &size));
  EXPECT_STREQ("m8g3r5a90xxxxxxxxxxx", text);
  // On success, size is set to the length without the NUL: 20.
  EXPECT_EQ(20, size);
}

// A size equal to the text's length leaves no room for the NUL: 13, the
// needed size back, and not one byte of the caller's buffer written.
TEST_F(ZentrelTest, RulesBufferOfExactlyTheTextsLengthIsTooSmall) {
  Start(std::string(kUsers) + "reply 6663 s:m8g3r5a90xxxxxxx\n");  // 16 characters
  Connect(7);
  char text[32];
  memset(text, 'Z', sizeof text);
  int size = 16;
  EXPECT_EQ(OrvixErrBufferTooSmall, api.OrvixGetPWRules(text, &size));
  // 16 characters plus a NUL need 17.
  EXPECT_EQ(17, size);
  // A too-small buffer is left entirely untouched, with no partial copy.
  EXPECT_EQ(std::string(sizeof text, 'Z'), std::string(text, sizeof text));
  size = 17;
  ASSERT_EQ(0, api.OrvixGetPWRules(text, &size));
  EXPECT_STREQ("m8g3r5a90xxxxxxx", text);
  EXPECT_EQ(16, size);
  // Only 17 bytes, the text and its NUL, are written; everything after them keeps its 'Z'.
  EXPECT_EQ(std::string(sizeof text - 17, 'Z'), std::string(text + 17, sizeof text - 17));
}

TEST_F(ZentrelTest, ReplyBytesLeftUnreadDoNotBecomeTheNextStatus) {
  // The rules reply carries two extra ints that nothing reads.
  Start(std::string(kUsers) + "reply 6663 s:m4 i:0 i:0\n");
  Connect(7);
  char rules[32];
  int size = sizeof rules;
  ASSERT_EQ(0, api.OrvixGetPWRules(rules, &size));
  // If the two leftover zero ints were read as this reply's status, the wrong password would pass
  // as 0; 6 shows they were dropped.
  EXPECT_EQ(6, api.OrvixInternalLogon("alice", "wrong"));
  EXPECT_EQ(0, api.OrvixInternalLogon("alice", "secret"));
}

TEST_F(ZentrelTest, NoHostGives12AndDisconnectKeepsTheHost) {
  Start(kUsers);
  // The interface is started without Connect, so no host is set yet.
  ASSERT_EQ(0, api.StartIF());
  api.OrvixSetClientID(7);
  // A logon with no host gives 12.
  EXPECT_EQ(OrvixErrNotConnected, api.OrvixInternalLogon("alice", "secret"));
  std::string longHost(256, 'h');
  // A 256-character host makes ConnectToKeyvornServer return 0 and sets the last error to invalid
  // parameter.
  EXPECT_EQ(0, api.ConnectToKeyvornServer(longHost.c_str(), "1"));
  EXPECT_EQ(OrvixErrInvalidParameter, api.GetLastErrorCode());
  // Success returns 1, not 0.
  ASSERT_EQ(1, api.ConnectToKeyvornServer("keyvorn.example", "31450"));
  // Connecting only stores the host and port and sends no request.
  EXPECT_TRUE(RequestLines().empty());
  api.DisconnectFromKeyvornServer();
  // The logon works after the disconnect, so the stored host is still used.
  EXPECT_EQ(0, api.OrvixInternalLogon("alice", "secret"));
}

}  // namespace
