// The request loop end to end: the server program over loopback TCP.
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/authclient.h"
#include "tests/support/hang_guard.h"
#include "tests/support/listener.h"
#include "tests/support/serverprocess.h"
#include "tests/support/temp_dir.h"

namespace {

using orvixtest::AuthClient;
using orvixtest::HeaderBytes;
using orvixtest::kHangGuardMs;
using orvixtest::kLoadMarginMs;
using orvixtest::ReadWholeFile;
using orvixtest::RoundTrip;
using orvixtest::ServerProcess;

// Both binaries are paths fixed at build time: kTestServer runs in every test that serves
// requests, and kServer in the start-up, one-shot and settings-file exit-status checks.
const char *kServer = ORVIX_SERVER_BIN;
const char *kTestServer = ORVIX_TEST_SERVER_BIN;

// Counts matches that may overlap, because each search restarts one byte past the previous hit:
// Count("aaa", "aa") is 2.
size_t Count(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// The texts of the ring log's slots, in block order.
std::string RingLogTexts(const std::string &path) {
  // The file is read as 1024-byte blocks, and block 0 is skipped. Each later block gives two
  // NUL-ended texts, one at offset 16 and one at offset 68, joined by "|". The tests look for the
  // user name before the bar and the message after it.
  std::string file = ReadWholeFile(path);
  std::string texts;
  // Only whole blocks are read, so a trailing partial block is dropped. A 3000-byte file yields
  // block 1 only, because 3 * 1024 = 3072 is more than 3000.
  for (size_t block = 1; (block + 1) * 1024 <= file.size(); block++) {
    texts +=
        std::string(file.c_str() + block * 1024 + 16) + "|" + (file.c_str() + block * 1024 + 68);
    texts += "\n";
  }
  return texts;
}

// Message ids 1, 7 and 8 and an unknown id, all sent before logon, each on its own connection,
// against one server that must finally exit with status 0.
TEST(RequestLoopTest, ConnectionLevelMessagesAndStopByMessage8) {
  ServerProcess server;
  server.SetIni("[quorv]\n");
  ASSERT_TRUE(server.Start(kTestServer)) << server.Stdout() << server.Stderr();
  int port = server.Port();

  // Message 1 is answered with header {274, 0}. The next line shows that the same reply comes back
  // when the second and fourth arguments are non-zero.
  EXPECT_EQ(RoundTrip(port, 0, 1, 0), HeaderBytes(274, 0));
  EXPECT_EQ(RoundTrip(port, 12345, 1, 99), HeaderBytes(274, 0));
  // Message 7 with its 20-byte payload gets code 3 and prints the directory-search line rather
  // than doing a search.
  EXPECT_EQ(RoundTrip(port, 0, 7, 20, std::string(20, 'd')), HeaderBytes(3, 0));
  EXPECT_TRUE(server.WaitForOutput("Can't directory search under windows yet!"));
  // Any other id goes on to the dispatcher; an unknown pre-logon id is rejected.
  EXPECT_EQ(RoundTrip(port, 0, 5000, 0), HeaderBytes(3, 0));
  EXPECT_TRUE(server.WaitForOutput("Finished processing message, took approx "));

  // Message 8 with a four-byte zero payload is answered {2, 0}, and the server then exits. A later
  // connect must fail within 1000 ms, which shows the listener is gone.
  EXPECT_EQ(RoundTrip(port, 0, 8, 0, std::string(4, '\0')), HeaderBytes(2, 0));
  EXPECT_EQ(server.WaitExit(), 0);
  AuthClient late;
  EXPECT_FALSE(late.Connect(port, 1000));

  std::string out = server.Stdout();
  std::string err = server.Stderr();
  EXPECT_NE(out.find("QuorvServer: Socket in dual IPv6/IPv4 mode"), std::string::npos);
  EXPECT_NE(
      out.find("Serving files from: " + server.Home() + " (port " + std::to_string(port) + ")"),
      std::string::npos);
  EXPECT_NE(out.find("-- MessageID: 1 (0x1), length 0"), std::string::npos);
  EXPECT_NE(out.find("-- MessageID: 7 (0x7), length 20"), std::string::npos);
  EXPECT_NE(out.find("-- MessageID: 5000 (0x1388), length 0"), std::string::npos);
  EXPECT_NE(out.find("-- MessageID: 8 (0x8), length 0"), std::string::npos);
  // Only the request that reached the dispatcher is timed.
  EXPECT_EQ(Count(err, "Finished processing message"), 1u);
  // The seconds figure from stderr must lie between 0 and kLoadMarginMs / 1000. The division
  // truncates, so a margin of 2500 ms would allow at most 2 seconds.
  const int took = orvixtest::SecondsAfter(err, "Finished processing message, took approx ");
  EXPECT_GE(took, 0) << err;
  EXPECT_LE(took, kLoadMarginMs / 1000);
  EXPECT_NE(
      err.find(
          "*               QUORVANE R4.6 Build 003.000                 *\n** ODBC Version **\n"),
      std::string::npos);

  // The ring log is named authserver.<port>.log in the home directory. Matching its slot against
  // the same `took` value ties the file log to the stderr output.
  std::string slots = RingLogTexts(server.Home() + "authserver." + std::to_string(port) + ".log");
  EXPECT_NE(slots.find("|*               QUORVANE R4.6 Build 003.000"), std::string::npos);
  EXPECT_NE(slots.find("Unknown user|Request from"), std::string::npos);
  EXPECT_NE(slots.find("Unknown user|Finished processing message, took approx " +
                       std::to_string(took) + " seconds\n"),
            std::string::npos);
  // The griddata directory must exist as a directory after a normal start.
  struct stat st;
  EXPECT_EQ(stat((server.Home() + "griddata").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

// Message 8 is sent without its four-byte payload, and the write side is then shut. The server's
// payload read sees end of stream, logs "Got 0" and still stops with status 0.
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

// A SIGTERM to a server with no connection ends it with status 0 and the stop line.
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
  // Setting the variable, even to an empty value, makes the server print its trace line once it
  // has accepted a connection.
  server.SetEnv("ORVIXTRACEFILES", "");  // tells us when the connection was taken
  ASSERT_TRUE(server.Start(kTestServer)) << server.Stdout();
  AuthClient client;
  ASSERT_TRUE(client.Connect(server.Port()));
  // Only the leading u32 is sent; RoundTripTo shows that the full request is this u32 followed by
  // the header.
  ASSERT_TRUE(client.SendU32(0));
  ASSERT_TRUE(server.WaitForOutput("DbgTraceFiles: next fd="));
  // The stop comes while the request is half read: it is still answered.
  server.Signal(SIGTERM);
  ASSERT_TRUE(server.WaitForOutput("Stopping Quorv Server."));
  // The rest of the request goes out after the stop. A {274, 0} reply shows that the accepted
  // request is finished before the server exits.
  ASSERT_TRUE(client.SendText(HeaderBytes(1, 0)));
  orvixtest::ReplyHeader reply;
  ASSERT_TRUE(client.ReadHeader(&reply));
  EXPECT_EQ(reply.code, 274u);
  EXPECT_EQ(reply.length, 0u);
  EXPECT_EQ(server.WaitExit(), 0);
}

TEST(RequestLoopTest, SilentClientIsDroppedAfterTheTimeout) {
  ServerProcess server;
  // ClientTimeout=1 bounds how long the server waits on a client that sends nothing.
  server.SetIni("[quorv]\nClientTimeout=1\n");
  ASSERT_TRUE(server.Start(kTestServer)) << server.Stdout();
  AuthClient silent;
  // The silent client connects and sends nothing. The later RoundTrip can only be answered once
  // the server has given up on it.
  ASSERT_TRUE(silent.Connect(server.Port()));
  // The next client waits behind the silent one until its time-out.
  EXPECT_EQ(RoundTrip(server.Port(), 0, 1, 0), HeaderBytes(274, 0));
  EXPECT_NE(server.Stdout().find("Cannot get user id from client"), std::string::npos);
  EXPECT_EQ(server.Stop(), 0);
}

// The lowest descriptor number the process has free.
int LowestFreeDescriptor(pid_t pid) {
  // Tracks only descriptor numbers below 4096. It returns -1 when /proc cannot be opened or when
  // all of 0 to 4095 are in use.
  std::vector<bool> used(4096, false);
  std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR *d = opendir(dir.c_str());
  if (d == nullptr) return -1;
  while (dirent *e = readdir(d)) {
    int fd = atoi(e->d_name);
    // The "." and ".." entries are skipped by their first character, and every other entry name is
    // a descriptor number.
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
  // The current limits are kept in `old`, so they can be restored later.
  ASSERT_EQ(prlimit(server.Pid(), RLIMIT_NOFILE, nullptr, &old), 0);
  int lowest = LowestFreeDescriptor(server.Pid());
  // Anything above 2 means the three standard descriptors are open. Every number below `lowest` is
  // in use.
  ASSERT_GT(lowest, 2);
  // The soft limit becomes the lowest free number, so the process can open no new descriptor. If 0
  // to 6 are in use, `lowest` is 7 and the limit is 7. The hard limit is unchanged, so the old
  // soft limit can be put back.
  rlimit none = {static_cast<rlim_t>(lowest), old.rlim_max};
  ASSERT_EQ(prlimit(server.Pid(), RLIMIT_NOFILE, &none, nullptr), 0);
  // The accept already waiting holds its descriptor: one request uses it up.
  EXPECT_EQ(RoundTrip(server.Port(), 0, 1, 0), HeaderBytes(274, 0));
  AuthClient client;
  ASSERT_TRUE(client.Connect(server.Port()));
  // Error 24 is EMFILE on Linux, meaning the per-process descriptor limit.
  ASSERT_TRUE(server.WaitForOutput("Cannot accept call from client: SockErr 24"));
  // A loop that retried the failing accept would log the line again during this 1.5 s wait, so the
  // count must stay at 1.
  usleep(1500 * 1000);
  EXPECT_EQ(Count(server.Stdout(), "Cannot accept call from client"), 1u);
  // Once descriptors are back, the waiting client is served.
  ASSERT_EQ(prlimit(server.Pid(), RLIMIT_NOFILE, &old, nullptr), 0);
  // The connection that stayed queued while accepts failed is now accepted and answered.
  ASSERT_TRUE(client.SendRequest(0, 1, 0));
  orvixtest::ReplyHeader reply;
  ASSERT_TRUE(client.ReadHeader(&reply));
  EXPECT_EQ(reply.code, 274u);
  EXPECT_EQ(server.Stop(), 0);
}

// The trace line gives the next free descriptor and the accepted socket after a request.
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
  // With no quorv.ini at all, the production binary ends the start with status 2.
  EXPECT_EQ(server.RunToExit(kServer), 2);
  EXPECT_NE(server.Stdout().find("QuorvServer: This version of orvixauthserver requires "
                                 "keyvornServerName set in the ini file"),
            std::string::npos);
  // The ring log is still created before the start fails. Its first 16 bytes, the header, must
  // match the expected bytes.
  std::string log =
      ReadWholeFile(server.Home() + "authserver." + std::to_string(server.Port()) + ".log");
  ASSERT_GE(log.size(), 1024u);
  EXPECT_EQ(log.substr(0, 16), std::string("\x01\0\0\0\0\0\0\0\0\0\0\0\x00\x02\0\0", 16));
}

TEST(ExitStatusTest, PortInUseEndsWithOne) {
  int port = 0;
  // Another socket holds the port, listening on every address, so the server's bind must fail.
  int holder = orvixtest::OpenAnyAddressListener(&port, 1);  // bound, listening, port read back
  ASSERT_GE(holder, 0);
  ServerProcess server;
  server.SetIni("[quorv]\n");
  server.SetPort(port);
  EXPECT_EQ(server.RunToExit(kTestServer), 1);
  EXPECT_NE(server.Stdout().find("Bind to :: failed"), std::string::npos);
  // The holder is closed only after the server has exited, so the port stays taken for the whole
  // run.
  close(holder);
}

TEST(ExitStatusTest, OneShotRuns) {
  {
    ServerProcess server;
    // The -c switch fails its init and ends with 1, without trying to create the auth tables.
    server.SetSwitches({"-c"});
    EXPECT_EQ(server.RunToExit(kServer), 1);
    EXPECT_NE(server.Stderr().find("Failed to init, no attempt to create auth tables"),
              std::string::npos);
  }
  {
    ServerProcess server;
    // The -i switch fails to start ODBC and ends with 11.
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
  // The arguments are the debug switch, a port@address value and a home path with no trailing
  // separator. The run must still end with 2.
  EXPECT_EQ(
      orvixtest::RunProgram({kServer, "-DEBUG", std::to_string(port) + "@127.0.0.1", dir + "/home"},
                            &out, &err, 20000, dir),
      2);
  EXPECT_NE(out.find("Service will run as LOCAL SYSTEM\nService name will be 'orvixauthserver'\n"),
            std::string::npos);
  // The address after "@" is accepted and not used: every address is bound.
  EXPECT_NE(out.find("QuorvServer: Server active on ::\n"), std::string::npos);
  // The log lands inside dir/home, so the missing separator is added before the file name.
  std::string log = ReadWholeFile(dir + "/home/authserver." + std::to_string(port) + ".log");
  ASSERT_GE(log.size(), 1024u);
  EXPECT_EQ(log.substr(12, 4), std::string("\x00\x02\0\0", 4));  // 512 slots
  // The griddata directory is created in that home as well.
  EXPECT_EQ(access((dir + "/home/griddata").c_str(), F_OK), 0);

  // -help prints the usage, then still tries the service dispatcher, which fails, and exits with
  // 1.
  EXPECT_EQ(orvixtest::RunProgram({kServer, "-help"}, &out, &err, 20000, dir), 1);
  EXPECT_NE(out.find("\nMain commands:\n   -install <displayname>  to install the service\n"),
            std::string::npos);
  EXPECT_NE(out.find("StartServiceCtrlDispatcher being called."), std::string::npos);
  EXPECT_NE(err.find("StartServiceCtrlDispatcher failed."), std::string::npos);
  orvixtest::RemoveTree(dir);
}

TEST(FilesByNameTest, AFifoInPlaceOfTheLogIsMadeARegularLogAtStart) {
  ServerProcess server;
  server.SetIni("[quorv]\n");
  // The port is chosen before the start because the log name depends on it, and the FIFO must be
  // made first.
  int port = orvixtest::PickFreePort();
  ASSERT_GT(port, 0);
  server.SetPort(port);
  std::string log = server.Home() + "authserver." + std::to_string(port) + ".log";
  // A plain open of a FIFO waits for a writer, so a start that opened it as it stands would hang.
  ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
  ASSERT_TRUE(server.Start(kTestServer)) << "the start-up blocked on a FIFO in place of the log\n"
                                         << server.Stdout() << server.Stderr();
  EXPECT_EQ(RoundTrip(port, 0, 1, 0), HeaderBytes(274, 0));
  EXPECT_EQ(server.Stop(), 0);
  struct stat st;
  // lstat checks the path itself, so the FIFO has been replaced by a regular file, and that file
  // holds the request's slot.
  ASSERT_EQ(lstat(log.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_NE(RingLogTexts(log).find("Unknown user|Request from"), std::string::npos);
}

TEST(FilesByNameTest, AFifoInPlaceOfTheSettingsIsAMissingFile) {
  ServerProcess server;  // quorv.ini is the FIFO below
  // The settings file is a FIFO with no writer. The run must end as it does with no file, with
  // status 2, instead of blocking.
  ASSERT_EQ(mkfifo((server.Home() + "quorv.ini").c_str(), 0600), 0);
  EXPECT_EQ(server.RunToExit(kServer), 2) << "the start-up blocked on a FIFO in place of quorv.ini";
  EXPECT_NE(server.Stdout().find("requires keyvornServerName set in the ini file"),
            std::string::npos);
}

// --- message 8 from a peer that is not on loopback ---
//
// The server and its client run in a network namespace of their own, where
// lo also carries 192.0.2.1 (a documentation address, reachable only inside
// that namespace). A client that connects to 192.0.2.1 is seen by the server
// as a peer that is not on loopback.

constexpr char kOwnNetworkAddress[] = "192.0.2.1";

// Makes the calling (single-threaded) process a namespace of its own: "" on
// success, else why not.
std::string EnterOwnNetwork() {
  // The ids are read before unshare, because after CLONE_NEWUSER they read as the overflow ids
  // until the maps are written.
  uid_t uid = getuid();
  gid_t gid = getgid();
  if (unshare(CLONE_NEWNET) != 0) {
    // Not privileged: a user namespace gives the rights inside it.
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
      return std::string("unshare: ") + strerror(errno);
    // Linux requires setgroups to be denied before an unprivileged process writes gid_map. Root
    // inside is mapped to the caller's ids, which gives the rights the ioctls below need.
    orvixtest::WriteWholeFile("/proc/self/setgroups", "deny");
    orvixtest::WriteWholeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n");
    orvixtest::WriteWholeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n");
  }
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return std::string("socket: ") + strerror(errno);
  ifreq ifr = {};
  snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "lo");
  if (ioctl(s, SIOCGIFFLAGS, &ifr) != 0) return std::string("SIOCGIFFLAGS: ") + strerror(errno);
  // The loopback interface of a new network namespace starts down, so it is brought up first.
  ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP | IFF_RUNNING);
  if (ioctl(s, SIOCSIFFLAGS, &ifr) != 0) return std::string("SIOCSIFFLAGS: ") + strerror(errno);
  ifreq alias = {};
  snprintf(alias.ifr_name, sizeof alias.ifr_name, "lo:1");
  sockaddr_in *in = reinterpret_cast<sockaddr_in *>(&alias.ifr_addr);
  in->sin_family = AF_INET;
  inet_pton(AF_INET, kOwnNetworkAddress, &in->sin_addr);
  if (ioctl(s, SIOCSIFADDR, &alias) != 0) return std::string("SIOCSIFADDR: ") + strerror(errno);
  // A host netmask is set. Its result is not checked.
  inet_pton(AF_INET, "255.255.255.255", &in->sin_addr);
  ioctl(s, SIOCSIFNETMASK, &alias);
  close(s);
  return "";
}

// One request to address:port; every byte that came back before the close.
std::string RoundTripTo(const char *address, int port, uint32_t messageId,
                        const std::string &payload) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "";
  // The receive timeout is kHangGuardMs / 1000 whole seconds, so a server that never closes cannot
  // stall the recv loop indefinitely.
  timeval tv = {kHangGuardMs / 1000, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, address, &to.sin_addr);
  std::string reply;
  // The request is a zero u32, the header with a length of 0, and then the payload bytes.
  std::string request = orvixtest::U32Bytes(0) + HeaderBytes(messageId, 0) + payload;
  // MSG_NOSIGNAL keeps a peer that has already closed from raising SIGPIPE. If connect or send
  // fails, the reply stays empty.
  if (connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0 &&
      send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(request.size())) {
    char buffer[256];
    ssize_t n;
    // Reading ends at close, error or timeout, and whatever arrived before that is kept.
    while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0)
      reply.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return reply;
}

// Writes two lowercase hex digits per byte, so "\x01\xff" becomes "01ff". This keeps the replies
// free of newlines inside the findings lines.
std::string Hex(const std::string &bytes) {
  std::string out;
  char two[4];
  for (unsigned char c : bytes) {
    snprintf(two, sizeof two, "%02x", c);
    out += two;
  }
  return out;
}

// In the namespace: the server, a stop from 192.0.2.1, a request and a stop
// from loopback. The findings as "name=value" lines, or "SKIP <why>".
std::string StopsFromOwnNetwork() {
  // This runs in the forked child, so the namespace change never affects the test runner.
  std::string why = EnterOwnNetwork();
  if (!why.empty()) return "SKIP no network namespace here (" + why + ")";
  ServerProcess server;
  server.SetIni("[quorv]\n");
  if (!server.Start(kTestServer)) return "started=0\n";
  std::string out = "started=1\n";
  // The stop is sent from the alias address, which the server does not see as loopback.
  out += "outside=" + Hex(RoundTripTo(kOwnNetworkAddress, server.Port(), 8, std::string(4, '\0'))) +
         "\n";
  // 200 ms gives the server time to exit if it wrongly honoured the stop, before Running is
  // checked.
  usleep(200000);
  out += std::string("running=") + (server.Running() ? "1" : "0") + "\n";
  out += "message1=" + Hex(RoundTripTo("127.0.0.1", server.Port(), 1, "")) + "\n";
  out += "loopback=" + Hex(RoundTripTo("127.0.0.1", server.Port(), 8, std::string(4, '\0'))) + "\n";
  out += "exit=" + std::to_string(server.WaitExit()) + "\n";
  // The peer is logged as an IPv4-mapped IPv6 address because the server listens in dual mode.
  bool logged = server.Stdout().find(std::string("Stop request from ::ffff:") + kOwnNetworkAddress +
                                     " refused") != std::string::npos;
  out += std::string("logged=") + (logged ? "1" : "0") + "\n";
  return out;
}

TEST(StopRequestTest, Message8FromAPeerNotOnLoopbackIsRefusedAndTheServerKeepsRunning) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  // Output is flushed before fork, so buffered text is not written twice.
  fflush(nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    std::string findings = StopsFromOwnNetwork();
    ssize_t ignored = write(fds[1], findings.data(), findings.size());
    (void)ignored;
    // _exit leaves the child without running the test framework's or the C library's exit
    // handlers.
    _exit(0);
  }
  close(fds[1]);
  std::string findings;
  // Only idle polls count toward the 60 s. The loop ends when read returns 0 because the child
  // closed its end, or on error.
  for (int waited = 0; waited < 60000;) {
    pollfd pfd = {fds[0], POLLIN, 0};
    if (poll(&pfd, 1, 100) == 0) {
      waited += 100;
      continue;
    }
    char buffer[512];
    ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    findings.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  // The findings are whole once the child has closed its end; it ends just after.
  bool ended = false;
  // The child is given up to kHangGuardMs to exit before it is killed.
  for (int waited = 0; waited < kHangGuardMs && !ended; waited += 10) {
    ended = waitpid(child, nullptr, WNOHANG) == child;
    if (!ended) usleep(10000);
  }
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    FAIL() << "the run in its own network did not end within 60 s; so far:\n" << findings;
  }
  // A namespace that cannot be made skips the test instead of failing it.
  if (findings.compare(0, 5, "SKIP ") == 0) GTEST_SKIP() << findings.substr(5);
  EXPECT_NE(findings.find("started=1\n"), std::string::npos) << findings;
  // {6000, 0} to the outside peer, and the server goes on serving.
  EXPECT_NE(findings.find("outside=" + Hex(HeaderBytes(6000, 0)) + "\n"), std::string::npos)
      << findings;
  EXPECT_NE(findings.find("running=1\n"), std::string::npos) << findings;
  EXPECT_NE(findings.find("message1=" + Hex(HeaderBytes(274, 0)) + "\n"), std::string::npos)
      << findings;
  EXPECT_NE(findings.find("logged=1\n"), std::string::npos) << findings;
  // From loopback the stop is honoured.
  EXPECT_NE(findings.find("loopback=" + Hex(HeaderBytes(2, 0)) + "\n"), std::string::npos)
      << findings;
  EXPECT_NE(findings.find("exit=0\n"), std::string::npos) << findings;
}

}  // namespace
