// The request loop end to end: the server program over loopback TCP.
#include <string>

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>
#include <cstdlib>
#include <vector>

#include "tests/support/authclient.h"
#include "tests/support/listener.h"
#include "tests/support/serverprocess.h"
#include "tests/support/temp_dir.h"

namespace {

using orvixtest::AuthClient;
using orvixtest::HeaderBytes;
using orvixtest::ReadWholeFile;
using orvixtest::RoundTrip;
using orvixtest::ServerProcess;

const char *kServer = ORVIX_SERVER_BIN;
const char *kTestServer = ORVIX_TEST_SERVER_BIN;

size_t Count(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// The texts of the ring log's slots, in block order.
std::string RingLogTexts(const std::string &path) {
  std::string file = ReadWholeFile(path);
  std::string texts;
  for (size_t block = 1; (block + 1) * 1024 <= file.size(); block++) {
    texts += std::string(file.c_str() + block * 1024 + 16) + "|" + (file.c_str() + block * 1024 + 68);
    texts += "\n";
  }
  return texts;
}

TEST(RequestLoopTest, ConnectionLevelMessagesAndStopByMessage8) {
  ServerProcess server;
  server.SetIni("[quorv]\n");
  ASSERT_TRUE(server.Start(kTestServer)) << server.Stdout() << server.Stderr();
  int port = server.Port();

  EXPECT_EQ(RoundTrip(port, 0, 1, 0), HeaderBytes(274, 0));
  EXPECT_EQ(RoundTrip(port, 12345, 1, 99), HeaderBytes(274, 0));
  EXPECT_EQ(RoundTrip(port, 0, 7, 20, std::string(20, 'd')), HeaderBytes(3, 0));
  EXPECT_TRUE(server.WaitForOutput("Can't directory search under windows yet!"));
  // Any other id goes on to the dispatcher; an unknown pre-logon id is rejected.
  EXPECT_EQ(RoundTrip(port, 0, 5000, 0), HeaderBytes(3, 0));
  EXPECT_TRUE(server.WaitForOutput("Finished processing message, took approx 0 seconds"));

  EXPECT_EQ(RoundTrip(port, 0, 8, 0, std::string(4, '\0')), HeaderBytes(2, 0));
  EXPECT_EQ(server.WaitExit(), 0);
  AuthClient late;
  EXPECT_FALSE(late.Connect(port, 1000));

  std::string out = server.Stdout();
  std::string err = server.Stderr();
  EXPECT_NE(out.find("QuorvServer: Socket in dual IPv6/IPv4 mode"), std::string::npos);
  EXPECT_NE(out.find("Serving files from: " + server.Home() + " (port " + std::to_string(port) + ")"),
            std::string::npos);
  EXPECT_NE(out.find("-- MessageID: 1 (0x1), length 0"), std::string::npos);
  EXPECT_NE(out.find("-- MessageID: 7 (0x7), length 20"), std::string::npos);
  EXPECT_NE(out.find("-- MessageID: 5000 (0x1388), length 0"), std::string::npos);
  EXPECT_NE(out.find("-- MessageID: 8 (0x8), length 0"), std::string::npos);
  // Only the request that reached the dispatcher is timed.
  EXPECT_EQ(Count(err, "Finished processing message"), 1u);
  EXPECT_NE(err.find("*               QUORVANE R4.6 Build 003.000                 *\n** ODBC Version **\n"),
            std::string::npos);

  std::string slots = RingLogTexts(server.Home() + "authserver." + std::to_string(port) + ".log");
  EXPECT_NE(slots.find("|*               QUORVANE R4.6 Build 003.000"), std::string::npos);
  EXPECT_NE(slots.find("Unknown user|Request from"), std::string::npos);
  EXPECT_NE(slots.find("Unknown user|Finished processing message, took approx 0 seconds\n"), std::string::npos);
  struct stat st;
  EXPECT_EQ(stat((server.Home() + "griddata").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST(RequestLoopTest, StopMessageWithoutPayloadStillStops) {
  ServerProcess server;
  server.SetIni("[quorv]\n");
  ASSERT_TRUE(server.Start(kTestServer)) << server.Stdout();
  AuthClient client;
  ASSERT_TRUE(client.Connect(server.Port()));
  ASSERT_TRUE(client.SendRequest(0, 8, 0));
  shutdown(client.Socket(), SHUT_WR);
  client.ReadToEnd();
  EXPECT_EQ(server.WaitExit(), 0);
  EXPECT_NE(server.Stdout().find("Cannot receive 4 bytes: Got 0"), std::string::npos);
}

TEST(RequestLoopTest, SigtermStopsAWaitingServer) {
  ServerProcess server;
  server.SetIni("[quorv]\n");
  ASSERT_TRUE(server.Start(kTestServer)) << server.Stdout();
  EXPECT_EQ(server.Stop(SIGTERM), 0);
  EXPECT_NE(server.Stdout().find("Stopping Quorv Server."), std::string::npos);
}

TEST(RequestLoopTest, RequestInProgressCompletesAfterAStop) {
  ServerProcess server;
  server.SetIni("[quorv]\n");
  server.SetEnv("ORVIXTRACEFILES", "");  // tells us when the connection was taken
  ASSERT_TRUE(server.Start(kTestServer)) << server.Stdout();
  AuthClient client;
  ASSERT_TRUE(client.Connect(server.Port()));
  ASSERT_TRUE(client.SendU32(0));
  ASSERT_TRUE(server.WaitForOutput("DbgTraceFiles: next fd="));
  // The stop comes while the request is half read: it is still answered.
  server.Signal(SIGTERM);
  ASSERT_TRUE(server.WaitForOutput("Stopping Quorv Server."));
  ASSERT_TRUE(client.SendText(HeaderBytes(1, 0)));
  orvixtest::ReplyHeader reply;
  ASSERT_TRUE(client.ReadHeader(&reply));
  EXPECT_EQ(reply.code, 274u);
  EXPECT_EQ(reply.length, 0u);
  EXPECT_EQ(server.WaitExit(), 0);
}

TEST(RequestLoopTest, SilentClientIsDroppedAfterTheTimeout) {
  ServerProcess server;
  server.SetIni("[quorv]\nClientTimeout=1\n");
  ASSERT_TRUE(server.Start(kTestServer)) << server.Stdout();
  AuthClient silent;
  ASSERT_TRUE(silent.Connect(server.Port()));
  // The next client waits behind the silent one until its time-out.
  EXPECT_EQ(RoundTrip(server.Port(), 0, 1, 0), HeaderBytes(274, 0));
  EXPECT_NE(server.Stdout().find("Cannot get user id from client"), std::string::npos);
  EXPECT_EQ(server.Stop(), 0);
}

// The lowest descriptor number the process has free.
int LowestFreeDescriptor(pid_t pid) {
  std::vector<bool> used(4096, false);
  std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR *d = opendir(dir.c_str());
  if (d == nullptr) return -1;
  while (dirent *e = readdir(d)) {
    int fd = atoi(e->d_name);
    if (e->d_name[0] != '.' && fd >= 0 && fd < 4096) used[static_cast<size_t>(fd)] = true;
  }
  closedir(d);
  for (int fd = 0; fd < 4096; fd++)
    if (!used[static_cast<size_t>(fd)]) return fd;
  return -1;
}

TEST(RequestLoopTest, PersistentAcceptFailureIsReportedOnceWithoutSpinning) {
  ServerProcess server;
  server.SetIni("[quorv]\n");
  ASSERT_TRUE(server.Start(kTestServer)) << server.Stdout();
  // No descriptor left for the server: every accept fails with EMFILE while
  // the connection waits in the queue.
  rlimit old;
  ASSERT_EQ(prlimit(server.Pid(), RLIMIT_NOFILE, nullptr, &old), 0);
  int lowest = LowestFreeDescriptor(server.Pid());
  ASSERT_GT(lowest, 2);
  rlimit none = {static_cast<rlim_t>(lowest), old.rlim_max};
  ASSERT_EQ(prlimit(server.Pid(), RLIMIT_NOFILE, &none, nullptr), 0);
  // The accept already waiting holds its descriptor: one request uses it up.
  EXPECT_EQ(RoundTrip(server.Port(), 0, 1, 0), HeaderBytes(274, 0));
  AuthClient client;
  ASSERT_TRUE(client.Connect(server.Port()));
  ASSERT_TRUE(server.WaitForOutput("Cannot accept call from client: SockErr 24"));
  usleep(1500 * 1000);
  EXPECT_EQ(Count(server.Stdout(), "Cannot accept call from client"), 1u);
  // Once descriptors are back, the waiting client is served.
  ASSERT_EQ(prlimit(server.Pid(), RLIMIT_NOFILE, &old, nullptr), 0);
  ASSERT_TRUE(client.SendRequest(0, 1, 0));
  orvixtest::ReplyHeader reply;
  ASSERT_TRUE(client.ReadHeader(&reply));
  EXPECT_EQ(reply.code, 274u);
  EXPECT_EQ(server.Stop(), 0);
}

TEST(RequestLoopTest, TraceFilesLine) {
  ServerProcess server;
  server.SetIni("[quorv]\n");
  server.SetEnv("ORVIXTRACEFILES", "");
  ASSERT_TRUE(server.Start(kTestServer)) << server.Stdout();
  EXPECT_EQ(RoundTrip(server.Port(), 0, 1, 0), HeaderBytes(274, 0));
  EXPECT_TRUE(server.WaitForOutput("QuorvServer: DbgTraceFiles: next fd="));
  EXPECT_NE(server.Stdout().find(", sock="), std::string::npos);
  EXPECT_EQ(server.Stop(), 0);
}

TEST(ExitStatusTest, MissingLoginServerNameEndsTheStartWithTwo) {
  ServerProcess server;  // no quorv.ini at all
  EXPECT_EQ(server.RunToExit(kServer), 2);
  EXPECT_NE(server.Stdout().find(
                "QuorvServer: This version of orvixauthserver requires keyvornServerName set in the ini file"),
            std::string::npos);
  std::string log = ReadWholeFile(server.Home() + "authserver." + std::to_string(server.Port()) + ".log");
  ASSERT_GE(log.size(), 1024u);
  EXPECT_EQ(log.substr(0, 16), std::string("\x01\0\0\0\0\0\0\0\0\0\0\0\x00\x02\0\0", 16));
}

TEST(ExitStatusTest, PortInUseEndsWithOne) {
  int port = 0;
  int holder = orvixtest::OpenAnyAddressListener(&port, 1);  // bound, listening, port read back
  ASSERT_GE(holder, 0);
  ServerProcess server;
  server.SetIni("[quorv]\n");
  server.SetPort(port);
  EXPECT_EQ(server.RunToExit(kTestServer), 1);
  EXPECT_NE(server.Stdout().find("Bind to :: failed"), std::string::npos);
  close(holder);
}

TEST(ExitStatusTest, OneShotRuns) {
  {
    ServerProcess server;
    server.SetSwitches({"-c"});
    EXPECT_EQ(server.RunToExit(kServer), 1);
    EXPECT_NE(server.Stderr().find("Failed to init, no attempt to create auth tables"), std::string::npos);
  }
  {
    ServerProcess server;
    server.SetSwitches({"-i"});
    EXPECT_EQ(server.RunToExit(kServer), 11);  // 10 - (-1)
    EXPECT_NE(server.Stderr().find("Error initialising ODBC system"), std::string::npos);
  }
}

TEST(ExitStatusTest, HomeWithoutSeparatorAndUnknownCommand) {
  std::string dir = orvixtest::MakeTempDir("front");
  std::string out;
  std::string err;
  int port = orvixtest::PickFreePort();
  EXPECT_EQ(orvixtest::RunProgram({kServer, "-DEBUG", std::to_string(port) + "@127.0.0.1", dir + "/home"}, &out,
                                  &err, 20000, dir),
            2);
  EXPECT_NE(out.find("Service will run as LOCAL SYSTEM\nService name will be 'orvixauthserver'\n"), std::string::npos);
  // The address after "@" is accepted and not used: every address is bound.
  EXPECT_NE(out.find("QuorvServer: Server active on ::\n"), std::string::npos);
  std::string log = ReadWholeFile(dir + "/home/authserver." + std::to_string(port) + ".log");
  ASSERT_GE(log.size(), 1024u);
  EXPECT_EQ(log.substr(12, 4), std::string("\x00\x02\0\0", 4));  // 512 slots
  EXPECT_EQ(access((dir + "/home/griddata").c_str(), F_OK), 0);

  EXPECT_EQ(orvixtest::RunProgram({kServer, "-help"}, &out, &err, 20000, dir), 1);
  EXPECT_NE(out.find("\nMain commands:\n   -install <displayname>  to install the service\n"), std::string::npos);
  EXPECT_NE(out.find("StartServiceCtrlDispatcher being called."), std::string::npos);
  EXPECT_NE(err.find("StartServiceCtrlDispatcher failed."), std::string::npos);
  orvixtest::RemoveTree(dir);
}

}  // namespace
