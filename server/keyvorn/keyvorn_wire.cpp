#include "server/keyvorn/keyvorn_wire.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/types.h>

#include "common/byteorder.h"
#include "platform/sockets.h"

namespace {

// The exchange in progress: its one deadline, and what its primitives met.
struct ExchangeState {
  SocketDeadline deadline = {-1, true, 0, 0};
  bool timedOut = false;  // a wait ended by the deadline or a stop signal
  bool broken = false;    // a primitive failed: the stream is out of step
};

ExchangeState g_exchange;

// Notes a failed primitive: the stream is out of step from here on.
void Broken() {
  g_exchange.broken = true;
  if (errno == ETIMEDOUT || errno == ECANCELED) g_exchange.timedOut = true;
}

}  // namespace

void KeyvornBeginExchange(int timeoutMs) {
  // Tied to the stop of the server, not to this exchange: once a stop came,
  // no exchange waits at all, whenever it begins.
  g_exchange.deadline = SocketRunDeadlineAfter(timeoutMs, 0);
  g_exchange.timedOut = false;
  g_exchange.broken = false;
}

void KeyvornBeginShutdownExchange(int timeoutMs) {
  g_exchange.deadline = SocketDeadlineAfter(timeoutMs, true);
  g_exchange.timedOut = false;
  g_exchange.broken = false;
}

const SocketDeadline *KeyvornExchangeDeadline(void) { return &g_exchange.deadline; }

int KeyvornExchangeTimedOut(void) { return g_exchange.timedOut ? 1 : 0; }

int KeyvornStreamBroken(void) { return g_exchange.broken ? 1 : 0; }

void KeyvornMarkStreamBroken(void) { g_exchange.broken = true; }

void KeyvornResetStream(void) { g_exchange.broken = false; }

long KeyvornSendAllBytes(int socket, const void *bytes, size_t count, int flags) {
  (void)flags;  // every send is MSG_NOSIGNAL; nothing else is asked for
  const char *p = static_cast<const char *>(bytes);
  size_t sent = 0;
  while (sent < count) {
    size_t piece = count - sent < kKeyvornSendPiece ? count - sent : kKeyvornSendPiece;
    if (SocketSendAll(socket, p + sent, piece, nullptr, &g_exchange.deadline) < 0) {
      Broken();
      return -1;
    }
    sent += piece;
  }
  return static_cast<long>(sent);
}

long KeyvornReceiveAllBytes(int socket, void *buffer, size_t count, int flags) {
  (void)flags;
  size_t got = 0;
  ssize_t r = SocketRecvExact(socket, buffer, count, &got, &g_exchange.deadline);
  if (r == static_cast<ssize_t>(count)) return static_cast<long>(count);
  Broken();
  return r < 0 ? -1 : 0;  // 0: the peer closed first
}

int KeyvornSendInt(int socket, uint32_t value) {
  unsigned char b[4];
  PutLE32(b, value);
  return static_cast<int>(KeyvornSendAllBytes(socket, b, 4, 0));
}

int KeyvornReceiveInt(int socket, uint32_t *value) {
  unsigned char b[4];
  long r = KeyvornReceiveAllBytes(socket, b, 4, 0);
  if (r != 4) return static_cast<int>(r);
  *value = GetLE32(b);
  return 4;
}

uint32_t SendCountedString(int socket, const char *text) {
  if (text == nullptr) return KeyvornSendInt(socket, 0) == 4 ? OrvixOK : OrvixErrComms;
  size_t n = strlen(text) + 1;
  if (KeyvornSendInt(socket, static_cast<uint32_t>(n)) != 4) return OrvixErrComms;
  return KeyvornSendAllBytes(socket, text, n, 0) == static_cast<long>(n) ? OrvixOK : OrvixErrComms;
}

uint32_t DrainBytes(int socket, uint32_t count) {
  char scrap[kKeyvornDrainPiece];
  while (count > 0) {
    size_t piece = count < sizeof scrap ? count : sizeof scrap;
    if (KeyvornReceiveAllBytes(socket, scrap, piece, 0) != static_cast<long>(piece))
      return OrvixErrComms;
    count -= static_cast<uint32_t>(piece);
  }
  return OrvixOK;
}

char *ReceiveCountedBuffer(int socket, uint32_t *error) {
  uint32_t length = 0;
  if (KeyvornReceiveInt(socket, &length) != 4) {
    *error = OrvixErrComms;
    return nullptr;
  }
  // The length is signed on the wire: 0 or less is no text.
  if (static_cast<int32_t>(length) <= 0) {
    *error = OrvixOK;
    return nullptr;
  }
  if (length > kKeyvornMaxItemLength) {
    // Its bytes are not read: the stream is out of step from here.
    KeyvornMarkStreamBroken();
    *error = OrvixErrComms;
    return nullptr;
  }
  // One byte more than was sent, so the text ends in a NUL whatever came.
  char *buffer = static_cast<char *>(calloc(size_t(length) + 1, 1));
  if (buffer == nullptr) {
    *error = DrainBytes(socket, length) == OrvixOK ? OrvixErrInsufficientMemory : OrvixErrComms;
    return nullptr;
  }
  if (KeyvornReceiveAllBytes(socket, buffer, length, 0) != static_cast<long>(length)) {
    free(buffer);
    *error = OrvixErrComms;
    return nullptr;
  }
  *error = OrvixOK;
  return buffer;
}
