// Session edge cases and cache rules of full and single fetches.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "client/include/zentrel.h"
#include "tests/client/golden_blocks.h"
#include "tests/support/zentrel_fixture.h"

namespace {

// Only alice exists on this server.
const char kUsers[] = "user alice secret\n";

TEST_F(ZentrelTest, OverlongSessionIdGives13AndIsCleared) {
  Start(std::string(kUsers) + "overlong-sid\n");
  Connect(7);
  EXPECT_EQ(OrvixErrBufferTooSmall, api.OrvixInternalLogon("alice", "secret"));
  char text[16];
  // The refused session was cleared, so there is no id to format.
  EXPECT_EQ(OrvixErrInvalidParameter, api.GetSIDStr(text, sizeof text));
  // Both values start at 9 so the test can see the call overwrite them with 0.
  uint32_t type = 9, length = 9;
  EXPECT_EQ(0, api.OrvixGetSID(&type, &length, nullptr, 0));
  EXPECT_EQ(0u, type);
  EXPECT_EQ(0u, length);
  // The next logon gets a normal session again.
  EXPECT_EQ(0, api.OrvixInternalLogon("alice", "secret"));
  EXPECT_EQ(0, api.GetSIDStr(text, sizeof text));
}

TEST_F(ZentrelTest, SidLogonTakesOnlyTypeOneLengthFour) {
  Start(kUsers);
  Connect(7);
  ASSERT_EQ(0, api.OrvixInternalLogon("alice", "secret"));
  uint32_t type = 0, length = 0;
  unsigned char bytes[4];
  // The session id here is four bytes, so a three-byte buffer is too small.
  EXPECT_EQ(OrvixErrBufferTooSmall, api.OrvixGetSID(&type, &length, bytes, 3));
  ASSERT_EQ(0, api.OrvixGetSID(&type, &length, bytes, 4));
  // The bytes are put together least significant first into one 32-bit id.
  uint32_t sid = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                 uint32_t(bytes[3]) << 24;
  // Only type 1 with length 4 is accepted: length 8 is refused here, and type 2 on the next line.
  EXPECT_EQ(OrvixErrInvalidParameter, api.OrvixSIDLogon(1, 8, &sid));
  EXPECT_EQ(OrvixErrInvalidParameter, api.OrvixSIDLogon(2, 4, &sid));
  EXPECT_EQ(0, api.OrvixSIDLogon(1, 4, &sid));
  auto records = RecordLines();
  ASSERT_EQ(2u, records.size());
  EXPECT_NE(std::string::npos, records[1].find("type=5"));
}

TEST_F(ZentrelTest, PasswordHashWaitsAndHashes) {
  Start(kUsers);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(0xCF9984CFu, api.GeneratePasswordHash("secret"));  // CRC-32 from 613, by hand
  // The empty string hashes to 0.
  EXPECT_EQ(0u, api.GeneratePasswordHash(""));
  auto took = std::chrono::steady_clock::now() - start;
  // The time covers both calls, so together they take at least half a second.
  EXPECT_GE(took, std::chrono::milliseconds(500));
}

class ZentrelFetchTest : public ZentrelTest {
 protected:
  // Each test prepends alice to its own script and logs on as her.
  void LogOn(const std::string &script) { LogOnAsAlice(std::string(kUsers) + script); }
};

TEST_F(ZentrelFetchTest, UpToDateKeepsTheCacheAndAFailedRecordKeepsTheOldOne) {
  std::string zed = NoBlanks(GOLDEN_USER_ZED), amy = NoBlanks(GOLDEN_USER_AMY);
  // Four replies in order: two users with stamp 1234, status 5, three records with stamp 5678 of
  // which the last is short, then status 5 again.
  LogOn("reply 6502 i:0 i:1234 i:0 i:2 b:" + zed + " b:" + amy + "\n" + "reply 6502 i:5\n" +
        // the third of three records is cut short
        "reply 6502 i:0 i:5678 i:0 i:3 b:" + zed + " b:" + amy + " b:" + amy.substr(0, 40) + "\n" +
        "reply 6502 i:5\n");
  // The return value is the number of cached users.
  ASSERT_EQ(2, api.OrvixGetAllUsers());
  UserHandle before = api.GetUserHandleFromName("zed");
  // Status 5 leaves the cache alone: the count stays 2, the last error becomes up to date and the
  // handle is unchanged.
  EXPECT_EQ(2, api.OrvixGetAllUsers());
  EXPECT_EQ(OrvixErrUpToDate, api.GetLastErrorCode());
  EXPECT_EQ(before, api.GetUserHandleFromName("zed"));
  // A bad record fails the whole fetch with -1 and invalid parameter, and the cached users from
  // 1234 remain.
  EXPECT_EQ(-1, api.OrvixGetAllUsers());
  EXPECT_EQ(OrvixErrInvalidParameter, api.GetLastErrorCode());
  EXPECT_EQ(before, api.GetUserHandleFromName("zed"));
  EXPECT_EQ(2, api.OrvixGetAllUsers());
  // The failed fetch had already taken the new time stamp.
  auto lines = RequestLines();
  // One logon plus four fetches make five requests.
  ASSERT_EQ(5u, lines.size());
  EXPECT_NE(std::string::npos, lines[4].find("{\"i\" : 1}, {\"i\" : 5678}]"));
}

TEST_F(ZentrelFetchTest, NamedFetchSendsNothingForACachedName) {
  LogOn("reply 6503 i:0 b:" + NoBlanks(GOLDEN_USER_AMY) + "\n" +
        "reply 6610 i:0 b:" + NoBlanks(GOLDEN_GROUP_ADMINS) + "\n");
  UserHandle amy = api.OrvixGetNamedUser("amy");
  ASSERT_NE(nullptr, amy);
  // Names match without regard to case, so "AMY" is answered from the cache with no request.
  EXPECT_EQ(amy, api.OrvixGetNamedUser("AMY"));
  // A comma is refused before anything is sent.
  EXPECT_EQ(nullptr, api.OrvixGetNamedUser("bad,name"));
  EXPECT_EQ(OrvixErrInvalidParameter, api.GetLastErrorCode());
  GroupHandle admins = api.OrvixGetNamedGroup("Admins");
  ASSERT_NE(nullptr, admins);
  EXPECT_EQ(admins, api.OrvixGetNamedGroup("admins"));
  auto lines = RequestLines();
  // The case-variant lookups and the refused name added no requests.
  ASSERT_EQ(3u, lines.size());  // logon, one user fetch, one group fetch
  EXPECT_NE(std::string::npos, lines[1].find("{\"i\" : 6503}, {\"i\" : 0}, {\"i\" : 0}, "
                                             "{\"i\" : 4}, {\"d\" : \"YW15AA==\"}, {\"i\" : 1}, "
                                             "{\"i\" : 0}]"));
}

TEST_F(ZentrelFetchTest, LiveFallback) {
  // "Live" has Settings\Name; "Test" has only Settings (uid 200, no
  // children): uids are the server's, unique across environments.
  std::string bare =
      "C8000000 05000000 00000000 00000000 00000000"
      "00000000 00000000 00000000"
      "00000000 FFFFFFFF 00000000"
      "09000000 53657474696E677300"
      "00000000";
  LogOn("reply 6617 i:0 i:0 b:" + NoBlanks(GOLDEN_APP_QUORVANE) + "\n" +
        "reply 6617 i:0 i:0 b:" + NoBlanks(std::string(GOLDEN_APP_HEAD) + bare) + "\n");
  // The first 6617 reply fills Live and the second fills Test.
  ASSERT_EQ(0, api.OrvixGetApp("Live", "Quorvane"));
  ASSERT_EQ(0, api.OrvixGetApp("Test", "Quorvane"));
  char buffer[16];
  // With fallback 0, Test's missing Settings\Name is not found.
  EXPECT_EQ(OrvixErrParameterNotFound,
            api.OrvixGetAppParamValueAsString("Test", "Quorvane", "Settings\\Name", 0, 0, buffer,
                                              sizeof buffer));
  // With fallback 1, the missing value is read from Live.
  ASSERT_EQ(0, api.OrvixGetAppParamValueAsString("Test", "Quorvane", "Settings\\Name", 1, 0, buffer,
                                                 sizeof buffer));
  EXPECT_STREQ("Acme", buffer);
  // Fallback does not cover an unknown environment or an unknown application.
  EXPECT_EQ(OrvixErrEnvironmentNotFound,
            api.OrvixGetAppParamValueAsString("Other", "Quorvane", "Settings\\Name", 1, 0, buffer,
                                              sizeof buffer));
  EXPECT_EQ(OrvixErrApplicationNotFound,
            api.OrvixGetAppParamValueAsString("Live", "Nothing", "Settings\\Name", 1, 0, buffer,
                                              sizeof buffer));
  // Test has no Timeout and fallback is off, so a null environment must have resolved to Live to
  // give "30".
  ASSERT_EQ(0, api.OrvixGetAppParamValueAsString(nullptr, "Quorvane", "Settings\\Timeout", 0, 0,
                                                 buffer, sizeof buffer));
  EXPECT_STREQ("30", buffer);
}

}  // namespace

namespace {

// Neither a password nor a parameter value reaches the host program's
// standard error, also when calls fail.
TEST_F(ZentrelFetchTest, NoPasswordOrValueOnStandardError) {
  Start(std::string(kUsers) + "reply 6617 i:0 i:0 b:" + NoBlanks(GOLDEN_APP_QUORVANE) + "\n" +
        "fault notjson 6617\n");
  std::string errPath = dir + "/stderr.txt";
  // Output buffered earlier is flushed first so it does not land in the capture file.
  fflush(stderr);
  // The original standard error is saved so it can be restored afterwards.
  int saved = dup(2);
  FILE *capture = fopen(errPath.c_str(), "w");
  ASSERT_NE(nullptr, capture);
  dup2(fileno(capture), 2);
  Connect(7);
  EXPECT_EQ(6, api.OrvixInternalLogon("alice", "s3cr3t-wrong"));
  EXPECT_EQ(0, api.OrvixInternalLogon("alice", "secret"));
  // The "fault notjson" line spoils one 6617 reply, and the client logs the conversion failure.
  EXPECT_NE(0, api.OrvixGetApp("MASTER", "Quorvane"));  // not JSON: logged
  EXPECT_EQ(0, api.OrvixGetApp("MASTER", "Quorvane"));
  char buffer[16];
  EXPECT_EQ(0, api.OrvixGetAppParamValueAsString("MASTER", "Quorvane", "Settings\\Name", 0, 0,
                                                 buffer, sizeof buffer));
  // Buffered output must reach the file before standard error is switched back.
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  fclose(capture);
  std::ifstream in(errPath);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The expected log line proves the capture worked, so the absent checks that follow mean
  // something.
  EXPECT_NE(std::string::npos, text.find("Failed to convert json response")) << text;
  EXPECT_EQ(std::string::npos, text.find("secret")) << text;
  EXPECT_EQ(std::string::npos, text.find("s3cr3t")) << text;
  EXPECT_EQ(std::string::npos, text.find("Acme")) << text;
}

}  // namespace

namespace {

// One raw POST to the stand-in on loopback; the reply body.
std::string PostToStandin(int port, const std::string &body) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // An empty reply means no socket could be made.
  if (fd < 0) return "";
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(uint16_t(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
    std::string request =
        "POST /proxy HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        "Content-Type: application/json\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body;
    // MSG_NOSIGNAL makes a closed peer return an error instead of raising SIGPIPE in the test
    // process.
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
      char chunk[4096];
      ssize_t n;
      while ((n = recv(fd, chunk, sizeof chunk, 0)) > 0) reply.append(chunk, size_t(n));
    }
  }
  close(fd);
  // The headers end at the first blank line; without one the result is empty.
  size_t at = reply.find("\r\n\r\n");
  return at == std::string::npos ? "" : reply.substr(at + 4);
}

// A logon of a type the client does not know goes as the three words
// 6003, 0, 0 alone; the stand-in takes it as a logon and answers it.
TEST_F(ZentrelTest, StandinAnswersALogonOfAnUnknownType) {
  Start(kUsers);
  std::string reply = PostToStandin(
      port,
      "{ \"server\" : { \"type\" : \"Keyvorn\", \"name\" : \"keyvorn.example\", \"port\" : 31450 "
      "}, "
      "\"data\" : [{\"i\" : 6003}, {\"i\" : 0}, {\"i\" : 0}], \"response\" : \"I L D-1\" , "
      "\"connectionId\" : \"NewConection\" }");
  // Any integer result counts as an answer.
  EXPECT_NE(std::string::npos, reply.find("\"result\" : [{\"i\" : ")) << reply;
  auto records = RecordLines();
  ASSERT_EQ(1u, records.size());
  // The record must start with the command and type 0, not just contain them.
  EXPECT_EQ(0u, records[0].find("command=6003 type=0 ")) << records[0];
}

}  // namespace
