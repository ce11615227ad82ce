#include "server/keyvorn/keyvorn_wire.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/byteorder.h"

long KeyvornSendAllBytes(int socket, const void *bytes, size_t count, int flags) {
  const char *p = static_cast<const char *>(bytes);
  size_t sent = 0;
  while (sent < count) {
    size_t piece = count - sent < kKeyvornSendPiece ? count - sent : kKeyvornSendPiece;
    ssize_t r = send(socket, p + sent, piece, flags | MSG_NOSIGNAL);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    sent += static_cast<size_t>(r);
  }
  return static_cast<long>(sent);
}

long KeyvornSendBytes(int socket, const void *bytes, size_t count, int flags) {
  return KeyvornSendAllBytes(socket, bytes, count, flags);
}

long KeyvornReceiveAllBytes(int socket, void *buffer, size_t count, int flags) {
  char *p = static_cast<char *>(buffer);
  size_t got = 0;
  while (got < count) {
    ssize_t r = recv(socket, p + got, count - got, flags);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return static_cast<long>(r);
    got += static_cast<size_t>(r);
  }
  return static_cast<long>(got);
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
    *error = OrvixErrComms;
    return nullptr;
  }
  // One byte more than was sent, so the text ends in a NUL whatever came.
  char *buffer = static_cast<char *>(calloc(size_t(length) + 1, 1));
  if (buffer == nullptr) {
    DrainBytes(socket, length);
    *error = OrvixErrInsufficientMemory;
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
