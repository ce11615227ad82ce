#include "server/connection/connection.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/strings.h"
#include "platform/messagebox.h"
#include "platform/stopsignals.h"
#include "server/log/ringlog.h"
#include "tests/support/authclient.h"
#include "tests/support/fifo_guard.h"
#include "tests/support/hang_guard.h"
#include "tests/support/serverprocess.h"
#include "tests/support/temp_dir.h"

namespace {

using orvixtest::HeaderBytes;
using orvixtest::kHangGuardMs;
using orvixtest::kLoadMarginMs;
using orvixtest::ReadWholeFile;
using orvixtest::U32Bytes;
using orvixtest::WriteWholeFile;

// One end of a socket pair as the server's connection, the other as the
// client. Reports of the layer are collected from the message-box stream.
class ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    memset(&conn_, 0, sizeof conn_);
    conn_.socket = sv[0];
    peer_ = sv[1];
    dir_ = orvixtest::MakeTempDir("conn");
    reports_ = tmpfile();
    SetOrvixAppName(nullptr);
    SetMessageBoxStream(reports_);
    // A primitive that waits for more than the peer sends fails the test
    // instead of hanging it.
    SetClientTimeout(kHangGuardMs / 1000);
    StartRequestReceipt();
  }
  void TearDown() override {
    RemoveStopSignals();
    SetClientTimeout(0);
    StartRequestReceipt();
    SetMessageBoxStream(nullptr);
    fclose(reports_);
    CloseConnection(&conn_);
    if (peer_ >= 0) close(peer_);
    orvixtest::RemoveTree(dir_);
  }
  void PeerSend(const std::string &bytes) {
    ASSERT_EQ(write(peer_, bytes.data(), bytes.size()), (ssize_t)bytes.size());
  }
  void PeerClose() {
    close(peer_);
    peer_ = -1;
  }
  // Everything the server side sent, once it has closed (or shut down).
  std::string PeerReadAll() {
    std::string all;
    char buffer[65536];
    ssize_t n;
    while ((n = read(peer_, buffer, sizeof buffer)) > 0) all.append(buffer, static_cast<size_t>(n));
    return all;
  }
  // A new socket pair in place of the present one.
  void NewPair() {
    CloseConnection(&conn_);
    if (peer_ >= 0) close(peer_);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    conn_.socket = sv[0];
    peer_ = sv[1];
  }
  std::string Reports() {
    fflush(reports_);
    rewind(reports_);
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, reports_)) > 0) text.append(buffer, n);
    return text;
  }

  OrvixConnection conn_;
  int peer_ = -1;
  std::string dir_;
  FILE *reports_ = nullptr;
};

TEST_F(ConnectionTest, HeaderWireBytes) {
  unsigned char bytes[8];
  EncodeMsgHeader(OrvixMsgHeader{0x01020304u, 0xA0B0C0D0u}, bytes);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(bytes), 8),
            std::string("\x04\x03\x02\x01\xD0\xC0\xB0\xA0", 8));
  OrvixMsgHeader h =
      DecodeMsgHeader(reinterpret_cast<const unsigned char *>("\x70\x17\0\0\x05\0\0\0"));
  EXPECT_EQ(h.messageId, 6000u);
  EXPECT_EQ(h.length, 5u);
}

TEST_F(ConnectionTest, SendPrimitives) {
  ASSERT_EQ(SendMsgHeader(&conn_, ReplyNotPermitted, 1), 0);
  ASSERT_EQ(SendInt(&conn_, 0xDEADBEEF), 0);
  ASSERT_EQ(SendBytes(&conn_, "abc", 3), 0);
  ASSERT_EQ(SendBytes(&conn_, "", 0), 0);
  ASSERT_EQ(SendReplyAndClose(&conn_, ReplyRejected), 0);
  EXPECT_EQ(conn_.socket, -1);
  EXPECT_EQ(PeerReadAll(), std::string("\x70\x17\0\0\x01\0\0\0", 8) + "\xEF\xBE\xAD\xDE" + "abc" +
                               std::string("\x03\0\0\0\0\0\0\0", 8));
  // Once closed, the primitives fail without another word.
  EXPECT_EQ(SendInt(&conn_, 1), -1);
  EXPECT_EQ(SendBytes(&conn_, "x", 1), -1);
  EXPECT_EQ(CloseConnection(&conn_), -1);
}

TEST_F(ConnectionTest, SendBytesDeliversLargeBuffersWhole) {
  std::string big(2500000, '\0');
  for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<char>(i * 7);
  std::string got;
  std::thread reader([&] { got = PeerReadAll(); });
  EXPECT_EQ(SendBytes(&conn_, big.data(), static_cast<uint32_t>(big.size())), 0);
  CloseConnection(&conn_);
  reader.join();
  EXPECT_EQ(got, big);
}

TEST_F(ConnectionTest, ReceivePrimitives) {
  PeerSend(U32Bytes(0x11223344) + "hello" + "xyz");
  uint32_t value = 0;
  ASSERT_EQ(ReceiveInt(&conn_, &value), 0);
  EXPECT_EQ(value, 0x11223344u);
  char *text = ReceiveString(&conn_, OrvixMsgHeader{6003, 5});
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "hello");
  free(text);
  char buffer[3];
  ASSERT_EQ(ReceiveBytes(&conn_, buffer, 3), 0);
  EXPECT_EQ(std::string(buffer, 3), "xyz");
}

TEST_F(ConnectionTest, ReceiptEndsAtItsDeadlineWithThePeerStillThere) {
  constexpr int kTimeoutSeconds = 1;
  SetClientTimeout(kTimeoutSeconds);
  StartRequestReceipt();
  PeerSend("ab");
  unsigned char buffer[4];
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ReceiveBytes(&conn_, buffer, 4), -1);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GT(seconds, 0.8);
  EXPECT_LT(seconds, kTimeoutSeconds + kLoadMarginMs / 1000.0);
  EXPECT_EQ(conn_.socket, -1);
  EXPECT_NE(Reports().find("Cannot receive 2 bytes: Got -1, SockErr 110"), std::string::npos)
      << Reports();
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A client that takes a reply slowly (8 KiB every 100 ms) and gives up
// after giveUpMs; the bytes it took.
class SlowReader {
 public:
  SlowReader(int fd, int giveUpMs) : thread_([this, fd, giveUpMs] { Run(fd, giveUpMs); }) {}
  ~SlowReader() { thread_.join(); }
  size_t Taken() {
    thread_.join();
    thread_ = std::thread([] {});
    return taken_;
  }

 private:
  void Run(int fd, int giveUpMs) {
    auto start = std::chrono::steady_clock::now();
    char buffer[8192];
    while (SecondsSince(start) * 1000 < giveUpMs) {
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) return;
      taken_ += static_cast<size_t>(n);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    shutdown(fd, SHUT_RDWR);
  }
  size_t taken_ = 0;
  std::thread thread_;
};

// A reply that the client takes too slowly is dropped once its sends have
// waited the client time-out in all, however it is cut into sends: no
// single wait comes near the time-out, the whole would take 25 seconds.
TEST_F(ConnectionTest, ASlowReaderGetsOneAllowanceForTheWholeReply) {
  const std::string reply(2000000, 'r');
  struct Case {
    const char *what;
    size_t piece;  // the bytes of one SendBytes
  } cases[] = {{"one run of bytes", reply.size()}, {"many small replies", 16000}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    NewPair();
    // A small socket buffer: what is left in it when the reply is dropped
    // is soon read.
    int small = 32768;
    ASSERT_EQ(setsockopt(conn_.socket, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    constexpr int kTimeoutSeconds = 1;
    SetClientTimeout(kTimeoutSeconds);
    StartRequestReceipt();
    // Gives up long after the allowance and its margin, long before the whole.
    SlowReader reader(peer_, kHangGuardMs);
    auto start = std::chrono::steady_clock::now();
    int result = SendMsgHeader(&conn_, ReplyAccepted, static_cast<uint32_t>(reply.size()));
    for (size_t sent = 0; result == 0 && sent < reply.size(); sent += c.piece)
      result = SendBytes(&conn_, reply.data() + sent, static_cast<uint32_t>(c.piece));
    double seconds = SecondsSince(start);
    EXPECT_EQ(result, -1);
    EXPECT_GT(seconds, 0.8);
    EXPECT_LT(seconds, kTimeoutSeconds + kLoadMarginMs / 1000.0)
        << "the reply went on for " << seconds << " s";
    EXPECT_EQ(conn_.socket, -1);
    EXPECT_LT(reader.Taken(), reply.size());
  }
  EXPECT_NE(Reports().find("Cannot send"), std::string::npos) << Reports();
}

// Only the time the sends take counts against the allowance: a reply that
// the server works on between its sends still goes out whole.
TEST_F(ConnectionTest, TheWorkBetweenTheSendsOfAReplyDoesNotCount) {
  SetClientTimeout(1);
  StartRequestReceipt();
  std::string big(2500000, 'b');
  std::string got;
  std::thread reader([&] { got = PeerReadAll(); });
  ASSERT_EQ(SendMsgHeader(&conn_, ReplyAccepted, 1), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(SendBytes(&conn_, big.data(), static_cast<uint32_t>(big.size())), 0) << Reports();
  CloseConnection(&conn_);
  reader.join();
  EXPECT_EQ(got, HeaderBytes(2, 1) + big);
}

void IgnoreStop(int) {}

// Once the server is stopped, a client has kClientStopGraceMs from the stop
// to finish, however long the time-out: one that goes on sending completes
// its request, a silent one is dropped when the grace is over, and after
// that no wait on a client begins at all.
TEST_F(ConnectionTest, AStopLeavesTheClientAShortGraceAndNoMore) {
  ASSERT_EQ(InstallStopSignals(IgnoreStop), 0);
  // Far beyond the grace and its margin.
  SetClientTimeout((kClientStopGraceMs + 2 * kLoadMarginMs) / 1000);
  StartRequestReceipt();
  PeerSend("half");
  std::chrono::steady_clock::time_point stopped;
  std::thread client([this, &stopped] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stopped = std::chrono::steady_clock::now();
    kill(getpid(), SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    PeerSend("more");
  });
  char buffer[8];
  EXPECT_EQ(ReceiveBytes(&conn_, buffer, sizeof buffer), 0) << "the request in progress";
  client.join();
  EXPECT_EQ(std::string(buffer, 8), "halfmore");
  // A silent client: dropped at the end of the grace.
  EXPECT_EQ(ReceiveBytes(&conn_, buffer, 4), -1);
  double afterStop = SecondsSince(stopped);
  EXPECT_GT(afterStop, kClientStopGraceMs / 1000.0 - 0.3);
  EXPECT_LT(afterStop, (kClientStopGraceMs + kLoadMarginMs) / 1000.0);
  EXPECT_NE(Reports().find("Cannot receive 4 bytes: Got -1, SockErr 125"), std::string::npos)
      << Reports();
  // The grace is over: a reply the client does not take, and the next
  // request, end at once.
  const std::string reply(4000000, 'r');  // more than the socket holds
  for (bool send : {true, false}) {
    SCOPED_TRACE(send ? "a send" : "a receive");
    NewPair();
    StartRequestReceipt();
    auto start = std::chrono::steady_clock::now();
    int result = send ? SendBytes(&conn_, reply.data(), static_cast<uint32_t>(reply.size()))
                      : ReceiveBytes(&conn_, buffer, 4);
    EXPECT_EQ(result, -1);
    // Well inside a grace: a wait that began anew is caught.
    EXPECT_LT(SecondsSince(start), kClientStopGraceMs / 2000.0);
    EXPECT_EQ(conn_.socket, -1);
  }
}

TEST_F(ConnectionTest, ReceiveStringOfLengthZeroIsOneNul) {
  char *text = ReceiveString(&conn_, OrvixMsgHeader{6003, 0});
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text[0], '\0');
  free(text);
  EXPECT_NE(conn_.socket, -1);
}

TEST_F(ConnectionTest, ReceiveStringRefusesLengthsAboveTheLimit) {
  for (uint32_t length : {kMaxClientDataLength + 1, 0xFFFFFFFFu}) {
    CloseConnection(&conn_);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    conn_.socket = sv[0];
    close(peer_);
    peer_ = sv[1];
    EXPECT_EQ(ReceiveString(&conn_, OrvixMsgHeader{6003, length}), nullptr) << length;
    EXPECT_EQ(conn_.socket, -1);
  }
  EXPECT_NE(Reports().find("Orvix Error: Cannot allocate buffer"), std::string::npos);
}

TEST_F(ConnectionTest, ReceiveStringAtTheLimitIsAccepted) {
  std::string data(kMaxClientDataLength, 'a');
  std::thread writer([&] { PeerSend(data); });
  char *text = ReceiveString(&conn_, OrvixMsgHeader{6003, kMaxClientDataLength});
  writer.join();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(strlen(text), static_cast<size_t>(kMaxClientDataLength));
  free(text);
}

TEST_F(ConnectionTest, PeerClosingEarlyIsReportedAndCloses) {
  PeerSend("ab");
  PeerClose();
  char buffer[5];
  EXPECT_EQ(ReceiveBytes(&conn_, buffer, 5), -1);
  EXPECT_EQ(conn_.socket, -1);
  EXPECT_NE(Reports().find("Cannot receive 3 bytes: Got 0, SockErr 0"), std::string::npos);
}

TEST_F(ConnectionTest, ReceiveMsgHeaderCases) {
  OrvixMsgHeader h;
  PeerSend(HeaderBytes(2, 7));
  EXPECT_EQ(ReceiveMsgHeader(&conn_, &h), 0);
  EXPECT_EQ(h.messageId, 2u);
  EXPECT_EQ(h.length, 7u);
  EXPECT_NE(conn_.socket, -1);

  PeerSend(HeaderBytes(2, 0));
  EXPECT_EQ(ReceiveMsgHeader(&conn_, &h), 0);  // length 0 closes but is no failure
  EXPECT_EQ(conn_.socket, -1);
}

TEST_F(ConnectionTest, ReceiveMsgHeaderRejection) {
  OrvixMsgHeader h;
  PeerSend(HeaderBytes(3, 0));
  EXPECT_EQ(ReceiveMsgHeader(&conn_, &h), -1);
  EXPECT_EQ(conn_.socket, -1);
  EXPECT_NE(Reports().find("Message rejected by server"), std::string::npos);
}

TEST_F(ConnectionTest, SendFileReplies) {
  std::string missing = dir_ + "/missing";
  std::string empty = dir_ + "/empty";
  std::string full = dir_ + "/full";
  WriteWholeFile(empty, "");
  WriteWholeFile(full, "file bytes");
  EXPECT_EQ(SendFile(&conn_, missing.c_str(), 0, 0), 0);
  EXPECT_EQ(SendFile(&conn_, empty.c_str(), 0, 0), 0);
  EXPECT_EQ(SendFile(&conn_, full.c_str(), 1, 1), 0);
  EXPECT_EQ(PeerReadAll(),
            HeaderBytes(2, 0) + HeaderBytes(2, 0) + HeaderBytes(2, 10) + "file bytes");
  EXPECT_EQ(access(full.c_str(), F_OK), -1);  // deleted once sent
  EXPECT_EQ(access(empty.c_str(), F_OK), 0);
}

TEST_F(ConnectionTest, SendFileKeepsAFileThatWasNotSent) {
  std::string full = dir_ + "/full";
  WriteWholeFile(full, "file bytes");
  PeerClose();
  EXPECT_EQ(SendFile(&conn_, full.c_str(), 1, 1), -1);
  EXPECT_EQ(ReadWholeFile(full), "file bytes");
}

TEST_F(ConnectionTest, ReceiveFileStoresTheBytes) {
  std::string path = dir_ + "/stored";
  EXPECT_EQ(ReceiveFile(&conn_, path.c_str(), 0, 0), 0);
  EXPECT_EQ(access(path.c_str(), F_OK), -1);
  PeerSend("0123456789");
  EXPECT_EQ(ReceiveFile(&conn_, path.c_str(), 10, 1), 10);
  EXPECT_EQ(ReadWholeFile(path), "0123456789");
  EXPECT_EQ(conn_.socket, -1);
}

TEST_F(ConnectionTest, ReceiveFileFailuresLeaveTheOldFile) {
  std::string path = dir_ + "/stored";
  WriteWholeFile(path, "old content");
  PeerSend("short");
  PeerClose();
  EXPECT_EQ(ReceiveFile(&conn_, path.c_str(), 10, 0), -1);
  EXPECT_EQ(ReadWholeFile(path), "old content");
  EXPECT_NE(Reports().find("Cannot read file '" + path + "' from server"), std::string::npos);
}

TEST_F(ConnectionTest, ReceiveFileNeverWritesThroughALinkAtItsTemporaryName) {
  std::string path = dir_ + "/stored";
  std::string victim = dir_ + "/victim";
  WriteWholeFile(victim, "precious");
  ASSERT_EQ(symlink(victim.c_str(), (path + ".part").c_str()), 0);
  PeerSend("0123456789");
  EXPECT_EQ(ReceiveFile(&conn_, path.c_str(), 10, 0), 10);
  EXPECT_EQ(ReadWholeFile(victim), "precious");
  EXPECT_EQ(ReadWholeFile(path), "0123456789");
  struct stat st;
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_NE(access((path + ".part").c_str(), F_OK), 0);
}

TEST_F(ConnectionTest, FilesThatAreNotRegularAreNotWaitedFor) {
  std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int sent = -2;
  EXPECT_TRUE(orvixtest::EndsWithoutBlockingOn(fifo, [&] {
    sent = SendFile(&conn_, fifo.c_str(), 1, 0);
  })) << "SendFile blocked opening a FIFO";
  // As a file that cannot be opened: {2, 0}; the FIFO itself stays.
  EXPECT_EQ(sent, 0);
  CloseConnection(&conn_);  // the peer reads up to the close
  EXPECT_EQ(PeerReadAll(), HeaderBytes(2, 0));
  EXPECT_EQ(access(fifo.c_str(), F_OK), 0);
}

TEST_F(ConnectionTest, ReceiveFileRefusesLengthsAboveTheLimit) {
  std::string path = dir_ + "/stored";
  EXPECT_EQ(ReceiveFile(&conn_, path.c_str(), kMaxClientDataLength + 1, 0), -1);
  EXPECT_EQ(conn_.socket, -1);
  EXPECT_EQ(access(path.c_str(), F_OK), -1);
}

TEST_F(ConnectionTest, ReportsGoToTheRingLogAndStandardOutput) {
  std::string logPath = dir_ + "/authserver.1.log";
  SetLogPath(logPath.c_str());
  ASSERT_EQ(CreateLogFile(0, 16), 0);
  SetOrvixAppName("QuorvServer");
  testing::internal::CaptureStdout();
  ReportOrvixError("Cannot send integer: Got %d, SockErr %d", -1, 32);
  std::string out = testing::internal::GetCapturedStdout();
  SetOrvixAppName(nullptr);
  EXPECT_EQ(out, "QuorvServer: Cannot send integer: Got -1, SockErr 32\n");
  std::string file = ReadWholeFile(logPath);
  ASSERT_EQ(file.size(), 2048u);
  EXPECT_EQ(file.substr(1024 + 68, 40),
            std::string("Cannot send integer: Got -1, SockErr 32") + '\0');
  SetLogPath(nullptr);
}

}  // namespace
