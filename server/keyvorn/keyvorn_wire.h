// Byte-level primitives of the Keyvorn login-server protocol.
//
// Items: a u32 (little-endian); a CountedString (u32 length counting the
// NUL that is sent, then the bytes; a null text is the u32 0 alone); a byte
// block (u32 length, then the bytes).
#pragma once

#include <cstddef>
#include <cstdint>

struct SocketDeadline;

// Result codes of the login-server client (OrvixErrorCode values).
enum KeyvornResult : uint32_t {
  OrvixOK = 0,
  OrvixErrInsufficientMemory = 1,
  OrvixErrInvalidParameter = 2,
  OrvixErrComms = 4,
  OrvixErrUserNotFound = 6,
  OrvixErrCannotResolveHost = 9,
  OrvixErrCannotOpenSocket = 10,
  OrvixErrCannotConnect = 11,
  OrvixErrNotConnected = 12,
  OrvixErrBufferTooSmall = 13,
  OrvixErrInvalidXML = 20,
  OrvixErrResendLogin = 27,
  OrvixErrAuthModeNotSupported = 28,
  OrvixErrClientIDNotSet = 35,
};

// Sends are cut into pieces of at most this many bytes.
constexpr size_t kKeyvornSendPiece = 8000;
// DrainBytes reads in pieces of at most this many bytes.
constexpr size_t kKeyvornDrainPiece = 1024;
// The longest counted item accepted from the login server; a longer one is
// refused as a communication failure instead of allocating it.
constexpr uint32_t kKeyvornMaxItemLength = 256u * 1024u * 1024u;

// Every exchange with the peer (a command with its arguments and reply, or
// a connection attempt) has one deadline for all its sends and receives,
// and a stop signal ends its waits at once: also a stop that came before
// the exchange began, so that a stopping server waits for nothing. A
// primitive that fails, for whatever reason, marks the stream broken: what
// the peer sends next can no longer be trusted to line up, so the
// connection is to be dropped.
void KeyvornBeginExchange(int timeoutMs);
// The exchange of the log-off at shut-down, which is still tried after a
// stop: it has timeoutMs in all, and only a stop signal that comes after it
// began ends it sooner.
void KeyvornBeginShutdownExchange(int timeoutMs);
const struct SocketDeadline *KeyvornExchangeDeadline(void);
// 1 when a wait of this exchange ended by its deadline or a stop signal.
int KeyvornExchangeTimedOut(void);
// 1 when a primitive failed since the last KeyvornResetStream (done by
// every new connection and every new exchange).
int KeyvornStreamBroken(void);
void KeyvornMarkStreamBroken(void);
void KeyvornResetStream(void);

// Bytes sent, or -1. Count 0 sends nothing and gives 0.
long KeyvornSendAllBytes(int socket, const void *bytes, size_t count, int flags);
// count on success; a receive giving 0 or less ends it with that value.
long KeyvornReceiveAllBytes(int socket, void *buffer, size_t count, int flags);
// 4 on success; callers treat anything else as OrvixErrComms.
int KeyvornSendInt(int socket, uint32_t value);
int KeyvornReceiveInt(int socket, uint32_t *value);
// 0, or 4: the length (strlen + 1, or 0 for a null text) and the bytes.
uint32_t SendCountedString(int socket, const char *text);
// A new zero-filled buffer of the received length (the text and its NUL),
// or nullptr: *error 0 when the length is 0 (no text), 1 when it cannot be
// allocated (the bytes are drained first), 4 when a read comes short or the
// length is above kKeyvornMaxItemLength. The caller frees it with free().
// The buffer always ends in a NUL, even when the sender left it off.
char *ReceiveCountedBuffer(int socket, uint32_t *error);
// 0 or 4; reads and discards count bytes.
uint32_t DrainBytes(int socket, uint32_t count);
