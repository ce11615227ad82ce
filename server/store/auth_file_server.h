// Client of the auth file server, which serves the old auth files to other
// programs over TCP. The server holds at most one connection to it, shared
// by every operation and used by the request thread only.
//
// Wire: every word is a u32 little-endian; a text is a word n (its length
// plus one) followed by the n bytes of the text and its NUL. The client
// sends a command word and the command's words; the reply follows.
//
//   command                      request words          reply
//   2  open current auth file    file mode              handle (0: none)
//   8  first entry of work list  handle, text user      result; when 1, a
//   9  next entry of work list   handle, text user        4700-byte AuthEntry
//   15 seek                      handle, offset, mode   result
//   16 tell                      handle                 position
//   18 lock                      -                      -
//   19 unlock                    -                      -
//
// There is no command that closes a handle: a handle lives as long as the
// connection it was opened on.
//
// The connection is made when an operation first needs it (AFSNAME set),
// and made anew after a failure: an operation whose command word cannot be
// sent, or an open (command 2) whose connection fails before its reply
// comes, reconnects and tries again, at most three times in all. Every
// operation has one deadline (kAuthFileServerTimeoutMs) that all its tries
// share, connects included: a try that runs into it is not repeated, so a
// silent peer is waited for once per operation. Any other failure after the command word
// (a short send, a reply cut short) is not repeated either. A failed or
// late exchange closes the connection, so that the next operation never
// reads the rest of an earlier reply. A held connection that the peer
// closed, or that holds bytes no command asked for, is made anew before
// the next command is sent. With no AFSNAME there is no connection, and
// each operation gives its "no connection" result.
#pragma once

#include <cstdint>

#include "server/log/ini_defaults.h"  // IWYU pragma: export

struct AuthEntry;

enum AuthFileServerCommand : uint32_t {
  AFSOpenCurrentAuthFile = 2,
  AFSFindFirstUser = 8,
  AFSFindNextUser = 9,
  AFSSeek = 15,
  AFSTell = 16,
  AFSLock = 18,
  AFSUnlock = 19,
};

// The file mode with which work lists are read.
constexpr uint32_t kWorkListFileMode = 3;
// One operation, every try and connect of it included, waits at most this
// long for the peer; each connect attempt at most
// kAuthFileServerConnectTimeoutMs of it.
constexpr int kAuthFileServerTimeoutMs = 30000;
constexpr int kAuthFileServerConnectTimeoutMs = 5000;
constexpr int kAuthFileServerConnectAttempts = 10;
constexpr int kAuthFileServerAttempts = 3;

// AFSNAME (host as a dotted quad or a name; empty: no auth file server)
// and AFSPORT (decimal text). Nothing is connected here; a connection held
// is closed.
void SetAuthFileServer(const char *name, const char *port);
// Tests: shorter waits (milliseconds; below 1 restores the defaults).
void SetAuthFileServerTimeouts(int exchangeMs, int connectMs);

// Closes the connection when there is one; its handles are gone with it.
void CloseTagServer(void);
// From any thread (a stop of the server): ends a wait on the connection at
// once, and every later operation fails without connecting.
void InterruptTagServer(void);
// Tests: operations connect again after InterruptTagServer.
void ResumeTagServer(void);
// Whether a connection is held.
int IsTagServerConnected(void);

// 0 sent, or when no server is named; -1 on failure.
int LockAFS(void);
int UnlockAFS(void);
// The handle, 0 on failure or with no server.
uint32_t RemoteOpenCurrentAuthDB(uint32_t fileMode);
// The server's result (1: an entry was received into *entry; 0 or another
// value: none), -1 on failure or with no server. The user name is sent as
// a text.
int RemoteFindFirstUserInAuthFile(uint32_t handle, const char *userName, AuthEntry *entry);
int RemoteFindNextUserInAuthFile(uint32_t handle, const char *userName, AuthEntry *entry);
// The server's result, -1 on failure.
int RemoteAFSeek(uint32_t handle, uint32_t offset, uint32_t mode);
// The server's position (0 to 2^32 - 1), -1 on failure.
int64_t RemoteAFTell(uint32_t handle);

// The handle for reading work lists on the present connection: opened with
// kWorkListFileMode on first use and kept until the connection closes, so
// that asking many times opens one handle. 0 on failure.
uint32_t RemoteWorkListHandle(void);
