#include "server/store/auth_file_server.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "common/byteorder.h"
#include "common/logline.h"
#include "platform/sockets.h"
#include "server/model/authentry.h"

namespace {

struct AuthFileServerState {
  // The connection, and whether a stop of the server ended it: both are
  // read and set from the stopping thread too.
  std::atomic<int> socket{kNoSocket};
  std::atomic<bool> stopped{false};
  std::string name;  // AFSNAME; empty: no auth file server
  std::string port = kDefaultAuthFileServerPort;
  int exchangeMs = kAuthFileServerTimeoutMs;
  int connectMs = kAuthFileServerConnectTimeoutMs;
  // The work-list handle opened on the present connection (0: none yet).
  uint32_t workListHandle = 0;
  // The one deadline of the operation in progress: every send and receive
  // of it, on every try, ends by then, and a stop of the server ends it.
  SocketDeadline deadline = {-1, false, 0, 0};
};

AuthFileServerState g_afs;

// The texts of one operation.
struct Operation {
  const char *name;
  const char *noConnection;  // logged when no server is named; nullptr: nothing
  const char *giveUp;        // after the third attempt; carries the socket error
};

const Operation kLock = {"LockAFS", nullptr, "LockAFS:Unable to lock file server, socket error=%d"};
const Operation kUnlock = {"UnlockAFS", nullptr,
                           "UnlockAFS:Unable to unlock file server, socket error=%d"};
const Operation kOpen = {"RemoteOpenCurrentAuthDB", "RemoteOpenCurrentAuthDB:Socket not setup",
                         "RemoteOpenCurrentAuthDB:Unable to find next reference, socket error=%d"};
const Operation kFindFirst = {
    "RemoteFindFirstUserInAuthFile", "RemoteFindFirstUserInAuthFile:Socket not setup",
    "RemoteFindFirstUserInAuthFile:Unable to find first user, socket error=%d"};
const Operation kFindNext = {
    "RemoteFindNextUserInAuthFile", "RemoteFindNextUserInAuthFile:Socket not setup",
    "RemoteFindNextUserInAuthFile:Unable to find next user, socket error=%d"};
const Operation kSeek = {"RemoteAFSeek", "RemoteAFSeek:Socket not setup",
                         "RemoteAFSeek:Unable to find next user, socket error=%d"};
const Operation kTell = {"RemoteAFTell", "RemoteAFTell:Socket not setup",
                         "RemoteAFTell:Unable to find next user, socket error=%d"};

// Texts after the command word of the find commands, which differ only here.
struct FindTexts {
  const char *sendHandle;
  const char *sendUser;
  const char *getResult;
  const char *getEntry;
};

const FindTexts kFindFirstTexts = {
    "RemoteFindFirstUserInAuthFile:Error sending file handle, socket error=%d",
    "RemoteFindFirstUserInAuthFile:Error sending user, socket error=%d",
    "RemoteFindFirstUserInAuthFile:Error getting result, socket error=%d",
    "RemoteFindFirstUserInAuthFile:Error getting entry, socket error=%d",
};
const FindTexts kFindNextTexts = {
    "RemoteFindNextUserInAuthFile:Error sending auth file handle, socket error=%d",
    "RemoteFindNextUserInAuthFile:Error sending user, socket error=%d",
    "RemoteFindNextUserInAuthFile:Error getting result, socket error=%d",
    "RemoteFindNextUserInAuthFile:Error getting entry, socket error=%d",
};

bool IsNamed(void) { return !g_afs.name.empty() && !g_afs.port.empty(); }

// Connects to the named server; each attempt waits at most the connect
// time-out, and no longer than the deadline when one is given.
int ConnectWithin(const SocketDeadline *deadline);

bool SendWord(int fd, uint32_t value) {
  unsigned char word[4];
  PutLE32(word, value);
  return SocketSendAll(fd, word, sizeof word, nullptr, &g_afs.deadline) ==
         static_cast<ssize_t>(sizeof word);
}

// Exactly n bytes or false; a peer that closed first counts as a reset.
bool ReceiveExact(int fd, void *buffer, size_t n) {
  errno = 0;
  ssize_t got = SocketRecvExact(fd, buffer, n, nullptr, &g_afs.deadline);
  if (got == static_cast<ssize_t>(n)) return true;
  if (got >= 0 || errno == 0) errno = ECONNRESET;
  return false;
}

bool ReceiveWord(int fd, uint32_t *value) {
  unsigned char word[4];
  if (!ReceiveExact(fd, word, sizeof word)) return false;
  *value = GetLE32(word);
  return true;
}

// A failure after the command word: logged with the socket error, and the
// connection dropped, since what is left of the exchange on the stream
// would otherwise be read as the reply to the next command.
void FailExchange(const char *text) {
  int err = errno;
  WriteLogMessage(0, text, err);
  CloseTagServer();
}

enum class Start { kSent, kNoServer, kFailed };

void ReportReconnectFailure(const Operation &op) {
  WriteLogMessage(0, "%s:Unable to reconnect to auth file server, socket error=%d", op.name, errno);
}

// Closes the connection and makes a new one; false (logged) on failure.
bool Reconnect(const Operation &op) {
  CloseTagServer();
  if (ConnectWithin(&g_afs.deadline) >= 1) return true;
  ReportReconnectFailure(op);
  return false;
}

// One attempt of an operation, from its command word on: true when it
// completed (well or not); false when it is to be tried again because the
// step that may be repeated failed.
using Attempt = bool (*)(int fd, void *context);

// Whether the try that just failed used up the operation's wait (or a stop
// ended it): then it is not tried again.
bool WaitSpent(void) {
  return errno == ETIMEDOUT || errno == ECANCELED || SocketDeadlineLeftMs(&g_afs.deadline) == 0;
}

// Sends the command word and runs the rest of the exchange, reconnecting
// and trying again while the command word (or, through `attempt`, a step
// that may be repeated) fails at once, at most kAuthFileServerAttempts
// times. The tries share the operation's one deadline: a peer that falls
// silent is waited for once, and the connection then goes, so that its late
// reply is never read as the next one's.
Start RunOperation(const Operation &op, uint32_t command, Attempt attempt, void *context) {
  if (g_afs.stopped.load()) return Start::kFailed;
  g_afs.deadline = SocketRunDeadlineAfter(g_afs.exchangeMs, 0);
  // What is left of an earlier reply would be read as this one's.
  if (g_afs.socket.load() != kNoSocket && !SocketHasNoPendingInput(g_afs.socket.load()))
    CloseTagServer();
  if (g_afs.socket.load() == kNoSocket) {
    if (!IsNamed()) {
      if (op.noConnection != nullptr) WriteLogMessage(0, "%s", op.noConnection);
      return Start::kNoServer;
    }
    if (ConnectWithin(&g_afs.deadline) < 1) {
      ReportReconnectFailure(op);
      return Start::kFailed;
    }
  }
  for (int n = 1; n <= kAuthFileServerAttempts; ++n) {
    int fd = g_afs.socket.load();
    if (fd != kNoSocket && SendWord(fd, command) && (attempt == nullptr || attempt(fd, context)))
      return Start::kSent;
    if (g_afs.stopped.load()) return Start::kFailed;
    if (fd != kNoSocket && WaitSpent()) {
      int err = errno;
      CloseTagServer();
      WriteLogMessage(0, op.giveUp, err);
      return Start::kFailed;
    }
    if (!Reconnect(op)) return Start::kFailed;
  }
  WriteLogMessage(0, op.giveUp, errno);
  return Start::kFailed;
}

struct FindContext {
  uint32_t handle;
  const char *userName;
  AuthEntry *entry;
  const FindTexts *texts;
  int result;
};

bool FindAttempt(int fd, void *context) {
  FindContext &c = *static_cast<FindContext *>(context);
  c.result = -1;
  size_t n = std::strlen(c.userName) + 1;
  uint32_t value = 0;
  if (!SendWord(fd, c.handle)) {
    FailExchange(c.texts->sendHandle);
  } else if (!SendWord(fd, static_cast<uint32_t>(n)) ||
             SocketSendAll(fd, c.userName, n, nullptr, &g_afs.deadline) !=
                 static_cast<ssize_t>(n)) {
    FailExchange(c.texts->sendUser);
  } else if (!ReceiveWord(fd, &value)) {
    FailExchange(c.texts->getResult);
  } else if (value == 1) {
    unsigned char image[kAuthEntrySize];
    if (!ReceiveExact(fd, image, sizeof image)) {
      FailExchange(c.texts->getEntry);
    } else {
      DecodeAuthEntry(image, c.entry);
      c.result = 1;
    }
  } else {
    // Any other result is "no entry"; one that would read as our failure
    // code is kept apart from it.
    c.result = value > 0x7FFFFFFFu ? 0 : static_cast<int>(value);
  }
  return true;
}

int Find(const Operation &op, const FindTexts &texts, uint32_t command, uint32_t handle,
         const char *userName, AuthEntry *entry) {
  if (handle == 0 || entry == nullptr || userName == nullptr || userName[0] == '\0') {
    WriteLogMessage(1, "%s:Missing parameter", op.name);
    return -1;
  }
  FindContext context = {handle, userName, entry, &texts, -1};
  if (RunOperation(op, command, FindAttempt, &context) != Start::kSent) return -1;
  return context.result;
}

struct OpenContext {
  uint32_t fileMode;
  uint32_t handle;
  bool failed;
};

// The reply of command 2 may be waited for again on a new connection, when
// the connection failed before it came (not when it was late).
bool OpenAttempt(int fd, void *context) {
  OpenContext &c = *static_cast<OpenContext *>(context);
  if (!SendWord(fd, c.fileMode)) {
    FailExchange("RemoteOpenCurrentAuthDB:Error sending filemode, socket error=%d");
    c.failed = true;
    return true;
  }
  return ReceiveWord(fd, &c.handle);
}

struct WordsContext {
  const uint32_t *words;
  int count;
  const char *const *sendTexts;
  const char *receiveText;
  uint32_t reply;
  bool failed;
};

// Sends the words after the command word, then reads one reply word.
bool WordsAttempt(int fd, void *context) {
  WordsContext &c = *static_cast<WordsContext *>(context);
  c.failed = true;
  for (int i = 0; i < c.count; ++i) {
    if (!SendWord(fd, c.words[i])) {
      FailExchange(c.sendTexts[i]);
      return true;
    }
  }
  if (!ReceiveWord(fd, &c.reply)) {
    FailExchange(c.receiveText);
    return true;
  }
  c.failed = false;
  return true;
}

// A command of the command word alone, with no reply: 0 sent or with no
// server named, -1 on failure.
int SendBareCommand(const Operation &op, uint32_t command) {
  return RunOperation(op, command, nullptr, nullptr) == Start::kFailed ? -1 : 0;
}

bool ResolveAddress(sockaddr_in *address) {
  int a = 0, b = 0, c = 0, d = 0;
  if (std::sscanf(g_afs.name.c_str(), "%d.%d.%d.%d", &a, &b, &c, &d) == 4) {
    const unsigned char bytes[4] = {static_cast<unsigned char>(a), static_cast<unsigned char>(b),
                                    static_cast<unsigned char>(c), static_cast<unsigned char>(d)};
    std::memcpy(&address->sin_addr, bytes, sizeof bytes);
    return true;
  }
  int r = 0;
  if (!SocketResolveIPv4(g_afs.name.c_str(), &address->sin_addr, &r)) {
    WriteLogMessage(0, "Cannot resolve host '%s': SockErr %d", g_afs.name.c_str(), r);
    return false;
  }
  return true;
}

}  // namespace

void SetAuthFileServer(const char *name, const char *port) {
  CloseTagServer();
  g_afs.name = name != nullptr ? name : "";
  g_afs.port = port != nullptr ? port : "";
}

void SetAuthFileServerTimeouts(int exchangeMs, int connectMs) {
  g_afs.exchangeMs = exchangeMs > 0 ? exchangeMs : kAuthFileServerTimeoutMs;
  g_afs.connectMs = connectMs > 0 ? connectMs : kAuthFileServerConnectTimeoutMs;
}

namespace {

int ConnectWithin(const SocketDeadline *deadline) {
  if (!IsNamed()) return 0;
  CloseTagServer();
  if (!std::isdigit(static_cast<unsigned char>(g_afs.port[0]))) {
    WriteLogMessage(1, "ConnectToTagServer:Cannot use names");
    return -1;
  }
  long port = std::strtol(g_afs.port.c_str(), nullptr, 10);
  if (port < 1 || port > 65535) {
    WriteLogMessage(0, "ConnectToTagServer:Port %s is out of range", g_afs.port.c_str());
    return -1;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (!ResolveAddress(&address)) return -1;

  for (int attempt = 1; attempt <= kAuthFileServerConnectAttempts; ++attempt) {
    if (g_afs.stopped.load()) return -1;
    int fd = SocketCreate(AF_INET);
    if (fd < 0) {
      WriteLogMessage(0, "Cannot open socket.  Errno=%d\n", errno);
      return -1;
    }
    // Within an operation, its one deadline bounds the connects too.
    int waitMs = g_afs.connectMs;
    int leftMs = SocketDeadlineLeftMs(deadline);
    if (leftMs >= 0 && leftMs < waitMs) waitMs = leftMs;
    if (waitMs == 0) {
      SocketClose(&fd);
      WriteLogMessage(0, "Unable to connect to file server, socket error=%d", ETIMEDOUT);
      errno = ETIMEDOUT;
      return -1;
    }
    if (SocketConnectTimeout(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address,
                             waitMs) == 0) {
      // Commands go out as several small writes.
      SocketSetNoDelay(fd);
      g_afs.socket.store(fd);
      return fd;
    }
    int err = errno;
    SocketClose(&fd);
    if (attempt < kAuthFileServerConnectAttempts)
      WriteLogMessage(0, "Trying to connect to file server again... (errno=%d)\n", err);
    else
      WriteLogMessage(0, "Unable to connect to file server, socket error=%d", err);
    errno = err;
  }
  return -1;
}

}  // namespace

void CloseTagServer(void) {
  int fd = g_afs.socket.exchange(kNoSocket);
  if (fd != kNoSocket) SocketClose(&fd);
  g_afs.workListHandle = 0;
}

void InterruptTagServer(void) {
  g_afs.stopped.store(true);
  int fd = g_afs.socket.load();
  if (fd != kNoSocket) SocketShutdown(fd);
}

void ResumeTagServer(void) { g_afs.stopped.store(false); }

int IsTagServerConnected(void) { return g_afs.socket.load() != kNoSocket; }

int LockAFS(void) { return SendBareCommand(kLock, AFSLock); }

int UnlockAFS(void) { return SendBareCommand(kUnlock, AFSUnlock); }

uint32_t RemoteOpenCurrentAuthDB(uint32_t fileMode) {
  OpenContext context = {fileMode, 0, false};
  if (RunOperation(kOpen, AFSOpenCurrentAuthFile, OpenAttempt, &context) != Start::kSent ||
      context.failed)
    return 0;
  return context.handle;
}

int RemoteFindFirstUserInAuthFile(uint32_t handle, const char *userName, AuthEntry *entry) {
  return Find(kFindFirst, kFindFirstTexts, AFSFindFirstUser, handle, userName, entry);
}

int RemoteFindNextUserInAuthFile(uint32_t handle, const char *userName, AuthEntry *entry) {
  return Find(kFindNext, kFindNextTexts, AFSFindNextUser, handle, userName, entry);
}

int RemoteAFSeek(uint32_t handle, uint32_t offset, uint32_t mode) {
  if (handle == 0) {
    WriteLogMessage(1, "RemoteAFSeek:Missing parameter");
    return -1;
  }
  static const char *const kSendTexts[] = {
      "RemoteAFSeek:Error sending auth file handle, socket error=%d",
      "RemoteAFSeek:Error sending offset, socket error=%d",
      "RemoteAFSeek:Error sending seek mode, socket error=%d",
  };
  const uint32_t words[] = {handle, offset, mode};
  WordsContext context = {
      words, 3, kSendTexts, "RemoteAFSeek:Error getting result, socket error=%d", 0, true};
  if (RunOperation(kSeek, AFSSeek, WordsAttempt, &context) != Start::kSent || context.failed)
    return -1;
  return context.reply > 0x7FFFFFFFu ? -1 : static_cast<int>(context.reply);
}

int64_t RemoteAFTell(uint32_t handle) {
  if (handle == 0) {
    WriteLogMessage(1, "RemoteAFTell:Missing parameter");
    return -1;
  }
  static const char *const kSendTexts[] = {
      "RemoteAFTell:Error sending auth file handle, socket error=%d"};
  const uint32_t words[] = {handle};
  WordsContext context = {
      words, 1, kSendTexts, "RemoteAFTell:Error getting result, socket error=%d", 0, true};
  if (RunOperation(kTell, AFSTell, WordsAttempt, &context) != Start::kSent || context.failed)
    return -1;
  return static_cast<int64_t>(context.reply);
}

uint32_t RemoteWorkListHandle(void) {
  if (g_afs.workListHandle != 0 && g_afs.socket.load() != kNoSocket) return g_afs.workListHandle;
  g_afs.workListHandle = 0;
  uint32_t handle = RemoteOpenCurrentAuthDB(kWorkListFileMode);
  // A handle opened on a connection that failed since is of no use.
  if (handle != 0 && g_afs.socket.load() != kNoSocket) g_afs.workListHandle = handle;
  return handle;
}
