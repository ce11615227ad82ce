// Test helper: an authorisation client that speaks the server's framing.
//
// A request is: u32 logon id, the 8-byte header {id, length}, then the
// request's items (u32 words and byte runs). A reply is reply headers, u32
// words and byte runs. All words little-endian. One connection per request.
//
//   orvixtest::AuthClient c;
//   ASSERT_TRUE(c.Connect(port));
//   ASSERT_TRUE(c.SendRequest(0, 1, 0));       // logon id 0, message 1
//   orvixtest::ReplyHeader h;
//   ASSERT_TRUE(c.ReadHeader(&h));             // {274, 0}
//   EXPECT_TRUE(c.PeerClosed());
//
// Every call gives false on a failure (connection refused, short read,
// time-out); nothing throws. Only 127.0.0.1 is ever used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/support/hang_guard.h"

namespace orvixtest {

struct ReplyHeader {
  uint32_t code;
  uint32_t length;
};

class AuthClient {
 public:
  AuthClient() = default;
  ~AuthClient();
  AuthClient(const AuthClient &) = delete;
  AuthClient &operator=(const AuthClient &) = delete;

  // Connects to 127.0.0.1:port; reads and writes time out after timeoutMs.
  bool Connect(int port, int timeoutMs = kHangGuardMs);
  void Close();
  int Socket() const { return fd_; }

  bool SendU32(uint32_t value);
  bool SendBytes(const void *data, size_t length);
  bool SendText(const std::string &text) { return SendBytes(text.data(), text.size()); }
  // Logon id and header in one write.
  bool SendRequest(uint32_t logonId, uint32_t messageId, uint32_t length);

  bool ReadU32(uint32_t *value);
  bool ReadBytes(void *data, size_t length);
  bool ReadHeader(ReplyHeader *header);
  // Everything until the server closes (or the time-out).
  std::string ReadToEnd();
  // True when the server has closed the connection and sent nothing more.
  bool PeerClosed();

 private:
  int fd_ = -1;
};

// Little-endian encoders for building expected byte strings.
std::string U32Bytes(uint32_t value);
std::string HeaderBytes(uint32_t code, uint32_t length);

// One request on a new connection: sends logon id, header and payload,
// then gives every byte the server sent before closing ("" on a failure).
std::string RoundTrip(int port, uint32_t logonId, uint32_t messageId, uint32_t length,
                      const std::string &payload = "");

// What came back on one connection: the bytes, and whether the server
// closed (end of stream or reset) before the deadline.
struct Exchange {
  bool connected = false;
  std::string reply;
  bool closed = false;
};

// Reads until the server closes or waitMs have passed.
void ReadUntilClosed(int fd, int waitMs, Exchange *x);

// Sends the bytes (logon id, header and items) on a new connection, ends
// the sending side and collects what comes back. The server sees the end
// of the stream wherever it stops reading: a request cut short ends there
// at once, not at the server's receive limit.
Exchange SendAndHalfClose(int port, const std::string &bytes, int waitMs = kHangGuardMs);

// Logs user on (message 6003: the name and the password, each after its
// length): the logon id, 0 when the server refused or the exchange failed.
// *code, when given, gets the result code (99 when none came).
uint32_t LogOnOverWire(int port, const std::string &user, const std::string &password,
                       uint32_t *code = nullptr);

}  // namespace orvixtest
