// The listener's loopback test, which decides who may stop the server.
#include "server/front/listener.h"

#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

namespace {

// Zero-filled IPv4 sockaddr_storage. The inet_pton result is not checked, so unparsable text
// leaves the zero address.
sockaddr_storage V4(const char *text) {
  sockaddr_storage s = {};
  auto *a = reinterpret_cast<sockaddr_in *>(&s);
  a->sin_family = AF_INET;
  inet_pton(AF_INET, text, &a->sin_addr);
  return s;
}

// Same as V4 for IPv6, with the same unchecked parse.
sockaddr_storage V6(const char *text) {
  sockaddr_storage s = {};
  auto *a = reinterpret_cast<sockaddr_in6 *>(&s);
  a->sin6_family = AF_INET6;
  inet_pton(AF_INET6, text, &a->sin6_addr);
  return s;
}

TEST(LoopbackTest, OnlyLoopbackPeersMayStopTheServer) {
  struct Case {
    sockaddr_storage address;
    bool loopback;
    const char *what;
  } cases[] = {
      {V4("127.0.0.1"), true, "127.0.0.1"},
      {V4("127.200.3.4"), true, "127.200.3.4"},
      {V4("10.0.0.1"), false, "10.0.0.1"},
      {V4("128.0.0.1"), false, "128.0.0.1"},
      {V6("::1"), true, "::1"},
      {V6("::ffff:127.0.0.1"), true, "mapped 127.0.0.1"},
      {V6("::ffff:10.0.0.1"), false, "mapped 10.0.0.1"},
      {V6("::2"), false, "::2"},
      {V6("fe80::1"), false, "fe80::1"},
  };
  for (const Case &c : cases) EXPECT_EQ(IsLoopbackAddress(c.address), c.loopback) << c.what;
  // A non-IP family is never loopback.
  sockaddr_storage unixAddress = {};
  unixAddress.ss_family = AF_UNIX;
  EXPECT_FALSE(IsLoopbackAddress(unixAddress));
}

}  // namespace
