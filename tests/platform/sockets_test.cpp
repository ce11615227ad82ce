/*
 * Exercises the socket helpers over real loopback TCP connections. A fixture opens a listener on a
 * kernel-chosen port, connects a client to it and accepts the server side, and each test drives
 * sends, exact and at-least receives, readiness waits and closes across that pair. The deadline
 * tests build one SocketDeadline and pass the same object to every call, so a single budget bounds
 * a whole transfer rather than each wait. The listener tests open their own sockets to check
 * dual-stack wildcard binding, bind failures, and that shutting a listener down releases a thread
 * blocked in accept. A last test resolves IPv4 addresses from literals and host names.
 */
#include "platform/sockets.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/hang_guard.h"

namespace {

// The port a listener opened on port 0 was given, or -1.
int LocalPort(int fd) {
  struct sockaddr_storage ss;
  socklen_t len = sizeof ss;
  // len starts at the full storage size so an address of either family fits.
  if (getsockname(fd, reinterpret_cast<struct sockaddr *>(&ss), &len) != 0) return -1;
  // A listener opened on port 0 gets its port from the kernel at bind, so the tests read it back
  // here to know where to connect.
  if (ss.ss_family == AF_INET)
    return ntohs(reinterpret_cast<const struct sockaddr_in *>(&ss)->sin_port);
  if (ss.ss_family == AF_INET6)
    return ntohs(reinterpret_cast<const struct sockaddr_in6 *>(&ss)->sin6_port);
  // Any other family, such as a Unix socket, has no port to report.
  return -1;
}

// A connection to 127.0.0.1 at port, or -1.
int ConnectToLoopback(int port) {
  int fd = SocketCreate(AF_INET);
  if (fd < 0) return -1;
  struct sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The hang guard bounds the connect, so a broken loopback setup fails the test instead of
  // stalling it.
  if (SocketConnectTimeout(fd, reinterpret_cast<const struct sockaddr *>(&address), sizeof address,
                           orvixtest::kHangGuardMs) != 0)
    SocketClose(&fd);
  // After a failed connect this is the value SocketClose left in fd, which the CloseSetsNoSocket
  // test checks is kNoSocket.
  return fd;
}

// A listener on 127.0.0.1 and one accepted connection to it.
class LoopbackPair : public ::testing::Test {
 protected:
  void SetUp() override {
    // Port 0 lets the kernel pick a free port, which is read back just below.
    listener_ = SocketOpenListener(0, "127.0.0.1", 4);
    ASSERT_GE(listener_, 0) << strerror(errno);
    port_ = LocalPort(listener_);
    ASSERT_GT(port_, 0);
    // The connect completes against the listen queue before accept is called, so SetUp stays on
    // one thread: the accept below finds the connection already queued.
    client_ = ConnectToLoopback(port_);
    ASSERT_GE(client_, 0) << strerror(errno);
    server_ = SocketAccept(listener_, nullptr, nullptr);
    ASSERT_GE(server_, 0) << strerror(errno);
  }
  // SocketClose resets each field it closes, so TearDown after a test that already closed one end
  // does not close it twice.
  void TearDown() override {
    SocketClose(&client_);
    SocketClose(&server_);
    SocketClose(&listener_);
  }
  // kNoSocket marks ends not yet opened or already closed; TearDown relies on it when SetUp
  // stopped at a failed assertion.
  int listener_ = kNoSocket;
  int client_ = kNoSocket;
  int server_ = kNoSocket;
  int port_ = 0;
};

bool IsCloseOnExec(int fd) {
  int flags = fcntl(fd, F_GETFD);
  return flags >= 0 && (flags & FD_CLOEXEC) != 0;
}

TEST_F(LoopbackPair, SocketsAreCloseOnExecAndListenerReusesAddress) {
  EXPECT_TRUE(IsCloseOnExec(listener_));
  EXPECT_TRUE(IsCloseOnExec(client_));
  EXPECT_TRUE(IsCloseOnExec(server_));
  int reuse = 0;
  socklen_t len = sizeof reuse;
  ASSERT_EQ(getsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &reuse, &len), 0);
  EXPECT_NE(reuse, 0);
}

TEST_F(LoopbackPair, LargeTransferArrivesWhole) {
  // The transfer is far larger than what loopback buffers hold, so the send blocks until the
  // reader drains it; that is why the receive runs on its own thread.
  std::vector<unsigned char> out(3 * 1024 * 1024);
  // Adding i >> 11 shifts the pattern every 2 KiB, so misplaced chunks differ: i = 0 gives 0,
  // while i = 2048 gives 63488 + 1, whose low byte is 1.
  for (size_t i = 0; i < out.size(); i++) out[i] = static_cast<unsigned char>(i * 31 + (i >> 11));
  std::vector<unsigned char> in(out.size());
  // -2 is neither a byte count nor the -1 failure return, so a reader that never stored its result
  // is visible.
  ssize_t got = -2;
  std::thread reader([&] { got = SocketRecvExact(server_, in.data(), in.size()); });
  size_t sent = 0;
  EXPECT_EQ(SocketSendAll(client_, out.data(), out.size(), &sent),
            static_cast<ssize_t>(out.size()));
  reader.join();
  EXPECT_EQ(sent, out.size());
  EXPECT_EQ(got, static_cast<ssize_t>(in.size()));
  EXPECT_TRUE(in == out);
}

TEST_F(LoopbackPair, ReceiveExactStopsShortWhenPeerCloses) {
  ASSERT_EQ(SocketSendAll(client_, "abc", 3), 3);
  // The close follows the 3 bytes, so the server sees the data and then end of stream.
  SocketClose(&client_);
  char buffer[8];
  size_t got = 99;
  // The first receive returns the 3 bytes that came, short of the 8 asked for, and reports them in
  // got; the next returns 0 for end of stream, and a zero-length request returns 0 without
  // waiting.
  EXPECT_EQ(SocketRecvExact(server_, buffer, 8, &got), 3);
  EXPECT_EQ(got, 3u);
  EXPECT_EQ(SocketRecvExact(server_, buffer, 8), 0);
  EXPECT_EQ(SocketRecvExact(server_, buffer, 0), 0);
}

TEST_F(LoopbackPair, WaitReportsReadiness) {
  // The second argument picks the direction, 0 for input and 1 for output, and a timeout of 0
  // polls once: nothing was sent yet, while a fresh connection can already take output.
  EXPECT_EQ(SocketWait(server_, 0, 0), 0);
  EXPECT_EQ(SocketWait(server_, 1, 0), 1);
  ASSERT_EQ(SocketSendAll(client_, "x", 1), 1);
  // 5000 ms is only an upper bound; the wait returns as soon as the byte is readable.
  EXPECT_EQ(SocketWait(server_, 0, 5000), 1);
}

TEST_F(LoopbackPair, SendToClosedPeerFailsWithoutSigpipe) {
  SocketClose(&server_);
  std::vector<char> chunk(65536, 'x');
  ssize_t rc = 0;
  // The first chunks can still land in local buffers before the reset comes back, so up to 100
  // chunks of 64 KiB are sent until one fails; a SIGPIPE here would end the process instead.
  for (int i = 0; i < 100 && rc >= 0; i++) rc = SocketSendAll(client_, chunk.data(), chunk.size());
  EXPECT_EQ(rc, -1);
  // Either error is accepted, since which one the kernel reports depends on timing.
  EXPECT_TRUE(errno == EPIPE || errno == ECONNRESET) << strerror(errno);
}

TEST_F(LoopbackPair, PeerIsLoopbackAndNumericHost) {
  struct sockaddr_storage ss;
  socklen_t len = sizeof ss;
  ASSERT_EQ(getpeername(server_, reinterpret_cast<struct sockaddr *>(&ss), &len), 0);
  EXPECT_EQ(SocketAddressIsLoopback(&ss), 1);
  char host[64];
  EXPECT_STREQ(SocketNumericHost(reinterpret_cast<struct sockaddr *>(&ss), len, host, sizeof host),
               "127.0.0.1");
  // A null address yields a fixed placeholder text rather than a failure.
  EXPECT_STREQ(SocketNumericHost(nullptr, 0, host, sizeof host), "<<unknown>>");
}

TEST_F(LoopbackPair, NoPendingInputUntilBytesComeOrThePeerCloses) {
  // No pending input means neither unread bytes nor an end of stream: the test shows an EOF counts
  // as input too.
  EXPECT_TRUE(SocketHasNoPendingInput(server_));
  ASSERT_EQ(SocketSendAll(client_, "x", 1), 1);
  // The wait makes sure the byte has crossed loopback before the check.
  ASSERT_EQ(SocketWait(server_, 0, 5000), 1);
  EXPECT_FALSE(SocketHasNoPendingInput(server_));
  char byte = 0;
  ASSERT_EQ(SocketRecvExact(server_, &byte, 1), 1);
  EXPECT_TRUE(SocketHasNoPendingInput(server_)) << "the byte was read";
  SocketClose(&client_);
  ASSERT_EQ(SocketWait(server_, 0, 5000), 1);
  EXPECT_FALSE(SocketHasNoPendingInput(server_));
}

TEST_F(LoopbackPair, CloseSetsNoSocket) {
  SocketClose(&client_);
  EXPECT_EQ(client_, kNoSocket);
  SocketClose(&client_);  // harmless again
  // A null pointer is accepted as well.
  SocketClose(nullptr);
}

// Uses the monotonic clock, so wall-clock changes cannot skew the timing checks.
double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST_F(LoopbackPair, OneDeadlineBoundsAWholeReceiptHoweverTheBytesTrickle) {
  // A byte every 50 ms: no single wait is long, the whole is.
  std::atomic<bool> stop{false};
  std::thread trickler([&] {
    // The loop ends after 100 bytes or once stop is set, so the join below never waits longer than
    // about 5 s.
    for (int i = 0; i < 100 && !stop; i++) {
      char byte = 'x';
      if (SocketSendAll(client_, &byte, 1) != 1) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  constexpr int kDeadlineMs = 400;
  // The end time is fixed here; false keeps stop signals from cutting it short, as the stop signal
  // tests show for true.
  SocketDeadline deadline = SocketDeadlineAfter(kDeadlineMs, false);
  char buffer[100];
  size_t got = 0;
  auto start = std::chrono::steady_clock::now();
  // 100 bytes at one per 50 ms would take 5 s, so the 400 ms budget runs out after about 8 or 9
  // bytes; the bounds 2 and 20 leave room for scheduling.
  EXPECT_EQ(SocketRecvExact(server_, buffer, sizeof buffer, &got, &deadline), -1);
  // errno is saved before the join and the other calls can overwrite it.
  int err = errno;
  double seconds = SecondsSince(start);
  stop = true;
  trickler.join();
  EXPECT_EQ(err, ETIMEDOUT);
  EXPECT_GT(got, 2u);
  EXPECT_LT(got, 20u);
  EXPECT_GT(seconds, 0.3);
  EXPECT_LT(seconds, (kDeadlineMs + orvixtest::kLoadMarginMs) / 1000.0);
  // A spent deadline reports 0 left, whereas -1 means no limit, as a later test shows.
  EXPECT_EQ(SocketDeadlineLeftMs(&deadline), 0);
}

TEST_F(LoopbackPair, DeadlinePassesWithBytesStillToSend) {
  // The peer never reads: the buffers fill and the send stops at the deadline.
  std::vector<char> big(64 * 1024 * 1024, 'b');
  constexpr int kDeadlineMs = 300;
  SocketDeadline deadline = SocketDeadlineAfter(kDeadlineMs, false);
  size_t sent = 0;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(SocketSendAll(client_, big.data(), big.size(), &sent, &deadline), -1);
  EXPECT_EQ(errno, ETIMEDOUT);
  // sent shows the partial progress made before the timeout.
  EXPECT_LT(sent, big.size());
  EXPECT_LT(SecondsSince(start), (kDeadlineMs + orvixtest::kLoadMarginMs) / 1000.0);
}

TEST_F(LoopbackPair, ReceiveAtLeastTakesWhatIsThereButNeverMore) {
  // One deadline bounded by the hang guard covers every call in this test.
  SocketDeadline deadline = SocketDeadlineAfter(orvixtest::kHangGuardMs, false);
  ASSERT_EQ(SocketSendAll(client_, "0123456789abcdefghij", 20), 20);
  char buffer[12] = {0};
  size_t got = 0;
  // All 20 bytes are there: 12 are taken, the rest stays for the next read.
  ASSERT_TRUE(SocketWaitDeadline(server_, 0, &deadline) > 0);
  // The short sleep gives all 20 bytes time to arrive, since readiness can be signalled after only
  // part of them.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Buffer, minimum 4 and capacity 12: with 20 bytes queued the call fills all 12 rather than
  // stopping at 4.
  EXPECT_EQ(SocketRecvAtLeast(server_, buffer, 4, sizeof buffer, &got, &deadline), 12);
  EXPECT_EQ(std::string(buffer, 12), "0123456789ab");
  char rest[8];
  EXPECT_EQ(SocketRecvExact(server_, rest, 8, nullptr, &deadline), 8);
  EXPECT_EQ(std::string(rest, 8), "cdefghij");
  // Only 6 bytes, then the peer closes: at least 4 were asked for, 6 come.
  ASSERT_EQ(SocketSendAll(client_, "klmnop", 6), 6);
  SocketClose(&client_);
  EXPECT_EQ(SocketRecvAtLeast(server_, buffer, 4, sizeof buffer, &got, &deadline), 6);
  EXPECT_EQ(std::string(buffer, 6), "klmnop");
  // Once the stream has ended with nothing left, the call returns 0 and sets got to 0, even though
  // 4 were required.
  EXPECT_EQ(SocketRecvAtLeast(server_, buffer, 4, sizeof buffer, &got, &deadline), 0);
  EXPECT_EQ(got, 0u);
}

TEST_F(LoopbackPair, WithinTheDeadlineEverythingArrives) {
  SocketDeadline deadline = SocketDeadlineAfter(orvixtest::kHangGuardMs, true);
  // A fresh deadline reports close to its full length: within the load margin below kHangGuardMs,
  // never above it.
  EXPECT_GT(SocketDeadlineLeftMs(&deadline), orvixtest::kHangGuardMs - orvixtest::kLoadMarginMs);
  EXPECT_LE(SocketDeadlineLeftMs(&deadline), orvixtest::kHangGuardMs);
  ASSERT_EQ(SocketSendAll(client_, "0123456789", 10, nullptr, &deadline), 10);
  char buffer[10];
  ASSERT_EQ(SocketRecvExact(server_, buffer, 10, nullptr, &deadline), 10);
  EXPECT_EQ(std::string(buffer, 10), "0123456789");
  // A length of 0 means no time limit, for which SocketDeadlineLeftMs reports -1.
  SocketDeadline none = SocketDeadlineAfter(0, false);
  EXPECT_EQ(SocketDeadlineLeftMs(&none), -1);
  SocketClose(&client_);
  size_t got = 7;
  // Even without a limit, the receive returns 0 at end of stream instead of waiting.
  EXPECT_EQ(SocketRecvExact(server_, buffer, 10, &got, &none), 0) << "the peer closed";
  EXPECT_EQ(got, 0u);
}

TEST(SocketListener, ShutdownEndsABlockedAccept) {
  int listener = SocketOpenListener(0, "127.0.0.1", 4);
  ASSERT_GE(listener, 0);
  int result = 0;
  int error = 0;
  std::thread acceptor([&] {
    result = SocketAccept(listener, nullptr, nullptr);
    error = errno;
  });
  // The 100 ms sleep gives the thread time to block in accept before the listener is shut.
  usleep(100 * 1000);
  shutdown(listener, SHUT_RD);  // what the server's stop does
  acceptor.join();
  EXPECT_EQ(result, -1);
  EXPECT_NE(error, 0);
  // shutdown does not close the descriptor, so it still needs SocketClose.
  SocketClose(&listener);
}

TEST(SocketListener, DualStackWildcardServesIPv4) {
  int dual = -1;
  // failure starts at a non-success value, so the check proves the call wrote kListenerOk.
  ListenerFailure failure = kListenerSocketFailed;
  int listener = SocketOpenListener(0, nullptr, 4, &dual, &failure);
  ASSERT_GE(listener, 0) << strerror(errno);
  EXPECT_EQ(failure, kListenerOk);
  struct sockaddr_storage ss;
  socklen_t len = sizeof ss;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<struct sockaddr *>(&ss), &len), 0);
  // A wildcard listener that came back as IPv6 must report dual as 1 and have IPV6_V6ONLY off, so
  // IPv4 clients reach it through mapped addresses.
  if (ss.ss_family == AF_INET6) {
    EXPECT_EQ(dual, 1);
    int v6only = 1;
    socklen_t optLen = sizeof v6only;
    ASSERT_EQ(getsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, &optLen), 0);
    EXPECT_EQ(v6only, 0);
  }
  int client = ConnectToLoopback(LocalPort(listener));
  ASSERT_GE(client, 0);
  struct sockaddr_storage peer;
  socklen_t peerLen = sizeof peer;
  int server = SocketAccept(listener, &peer, &peerLen);
  ASSERT_GE(server, 0);
  EXPECT_EQ(SocketAddressIsLoopback(&peer), 1);  // ::ffff:127.0.0.1 on the dual socket
  SocketClose(&server);
  SocketClose(&client);
  SocketClose(&listener);
}

TEST(SocketListener, PortInUseFailsAtBind) {
  int first = SocketOpenListener(0, "127.0.0.1", 4);
  ASSERT_GE(first, 0);
  // failure starts at kListenerOk, so only the call can set kListenerBindFailed.
  ListenerFailure failure = kListenerOk;
  // A second listener on a port that an active listener holds fails with EADDRINUSE even though
  // the listeners set SO_REUSEADDR.
  int second = SocketOpenListener(LocalPort(first), "127.0.0.1", 4, nullptr, &failure);
  EXPECT_EQ(second, -1);
  EXPECT_EQ(failure, kListenerBindFailed);
  EXPECT_EQ(errno, EADDRINUSE);
  // Host text that is not an address is reported as a bind failure too, not as a socket failure.
  EXPECT_EQ(SocketOpenListener(1, "not an address", 4, nullptr, &failure), -1);
  EXPECT_EQ(failure, kListenerBindFailed);
  SocketClose(&first);
}

TEST(SocketListener, WildcardInUseStillTellsItsFamily) {
  int dual = -1;
  int first = SocketOpenListener(0, nullptr, 4, &dual);
  ASSERT_GE(first, 0);
  // The first mode is kept for comparison, and dual is reset to -1 so only the failing call can
  // set it again.
  int firstDual = dual;
  dual = -1;
  ListenerFailure failure = kListenerOk;
  EXPECT_EQ(SocketOpenListener(LocalPort(first), nullptr, 4, &dual, &failure), -1);
  EXPECT_EQ(failure, kListenerBindFailed);
  EXPECT_EQ(dual, firstDual) << "the mode is known before the bind fails";
  SocketClose(&first);
}

TEST(SocketListener, SocketShutdownEndsABlockedAcceptAndKeepsTheDescriptor) {
  int listener = SocketOpenListener(0, nullptr, 4);
  ASSERT_GE(listener, 0);
  int result = 0;
  std::thread acceptor([&] { result = SocketAccept(listener, nullptr, nullptr); });
  usleep(100 * 1000);
  SocketShutdown(listener);
  acceptor.join();
  EXPECT_EQ(result, -1);
  // Unlike closing, SocketShutdown leaves the descriptor open: getsockname still succeeds
  // afterwards.
  EXPECT_EQ(LocalPort(listener) >= 0, true) << "still open until closed";
  SocketShutdown(kNoSocket);  // harmless
  SocketClose(&listener);
}

TEST(SocketResolve, IPv4AddressOfAHost) {
  struct in_addr address = {};
  int error = -1;
  ASSERT_TRUE(SocketResolveIPv4("127.0.0.1", &address, &error));
  EXPECT_EQ(ntohl(address.s_addr), 0x7F000001u);
  EXPECT_EQ(error, 0);
  // The error pointer may be left out.
  ASSERT_TRUE(SocketResolveIPv4("localhost", &address));
  // localhost may map to any 127.x.x.x address, so only the top octet is checked.
  EXPECT_EQ(ntohl(address.s_addr) >> 24, 127u);
  // An IPv6 literal has no IPv4 address: the resolver's code is given.
  EXPECT_FALSE(SocketResolveIPv4("::1", &address, &error));
  EXPECT_NE(error, 0);
}

}  // namespace
